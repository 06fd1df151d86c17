/*
 * Reads and writes UTC instants as RFC 3339 text. Parsing runs through TimeText: one cursor moves
 * left to right while the fields are filled, then leftover input is refused, and only then are
 * ranges checked and the parts combined into seconds since 1970 plus nanoseconds. A leap second is
 * held as second 59 with nanos of one billion or more, a convention that instant sets up and
 * to_string undoes. The JSON codec adds a type check and passes on the parser's error text.
 */
#include "folv/core/timestamp.hpp"

#include <chrono>

#include <fmt/format.h>

#include "folv/core/text.hpp"

namespace folv::core {

namespace {

// Errors travel as views, so these texts must have static storage to outlive the parser that
// returns them.
constexpr std::string_view kPremature = "premature end of input";
constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kOutOfRange = "input is out of range";
constexpr std::string_view kTrailing = "trailing input";
constexpr std::string_view kUnicodeMinus = "\xE2\x88\x92";
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

using Failure = std::unexpected<std::string_view>;

// The fields of an RFC 3339 text, read left to right; ranges are checked once the whole
// text has been read.
class TimeText {
 public:
  explicit TimeText(std::string_view text) : s_(text) {}

  // Meant for one call per object, since the cursor and nanos_ are not reset. Leftover input is
  // reported before a bad range: "2024-13-01T00:00:00Zx" fails as trailing input, not for its
  // month.
  std::expected<UtcTime, std::string_view> read() {
    if (auto r = fields(); !r) return Failure(r.error());
    space();
    if (i_ < s_.size()) return Failure(kTrailing);
    return instant();
  }

 private:
  std::expected<void, std::string_view> fields() {
    space();
    if (i_ >= s_.size()) return Failure(kPremature);
    // Only a signed year may exceed four digits; in "12024-01-01" the fifth digit fails as an
    // invalid separator.
    if (s_[i_] == '+' || s_[i_] == '-') {
      const bool negative = s_[i_++] == '-';
      auto y = number(1, 18);
      if (!y) return Failure(y.error());
      year_ = negative ? -*y : *y;
    } else {
      auto y = number(1, 4);
      if (!y) return Failure(y.error());
      year_ = *y;
    }
    for (std::int64_t* field : {&month_, &day_}) {
      if (auto r = separator('-'); !r) return r;
      auto v = number(1, 2);
      if (!v) return Failure(v.error());
      *field = *v;
    }
    if (i_ >= s_.size()) return Failure(kPremature);
    const char t = s_[i_++];
    // A space may stand for the T, and space() then skips further ones before the hour.
    if (t != 'T' && t != 't' && t != ' ') return Failure(kInvalid);
    for (std::int64_t* field : {&hour_, &minute_, &second_}) {
      if (field != &hour_) {
        if (auto r = separator(':'); !r) return r;
      } else {
        space();
      }
      auto v = number(1, 2);
      if (!v) return Failure(v.error());
      *field = *v;
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (i_ >= s_.size()) return Failure(kPremature);
      if (!digit(s_[i_])) return Failure(kInvalid);
      std::int64_t scale = kNanosPerSecond;
      for (; i_ < s_.size() && digit(s_[i_]); ++i_) {
        // Each digit is worth a tenth of the one before: ".5" adds 5 × 100,000,000. After nine
        // digits scale is 1 and the rest are read but dropped, so the fraction is truncated, not
        // rounded.
        if (scale > 1) nanos_ += (s_[i_] - '0') * (scale /= 10);
      }
    }
    space();
    return offset();
  }

  std::expected<void, std::string_view> offset() {
    const std::string_view rest = s_.substr(std::min(i_, s_.size()));
    if (rest.empty()) return Failure(kPremature);
    // Setting the 0x20 bit folds ASCII letters to lower case, so "UTC" is accepted in any case.
    if (rest.size() >= 3 && (rest[0] | 0x20) == 'u' && (rest[1] | 0x20) == 't' && (rest[2] | 0x20) == 'c') {
      i_ += 3;
      return {};
    }
    if (rest[0] == 'Z' || rest[0] == 'z') {
      ++i_;
      return {};
    }
    int sign;
    if (rest[0] == '+') sign = 1, i_ += 1;
    else if (rest[0] == '-') sign = -1, i_ += 1;
    else if (rest.starts_with(kUnicodeMinus)) sign = -1, i_ += kUnicodeMinus.size();
    else return Failure(kInvalid);
    auto hours = two_digits();
    if (!hours) return Failure(hours.error());
    // Colons and white space between hours and minutes are optional: "+05:30", "+0530" and "+05
    // 30" all give 19800 seconds.
    while (i_ < s_.size()) {
      if (s_[i_] == ':') {
        ++i_;
        continue;
      }
      const std::size_t before = i_;
      space();
      if (i_ == before) break;
    }
    auto minutes = two_digits();
    if (!minutes) return Failure(minutes.error());
    offset_minutes_ = *minutes;
    offset_seconds_ = sign * (*hours * 3600 + *minutes * 60);
    return {};
  }

  std::expected<UtcTime, std::string_view> instant() const {
    using namespace std::chrono;
    // Checked before the casts below, which would otherwise wrap large values into plausible ones.
    // The year limits are those of std::chrono::year, and the offset must stay under a full day.
    if (year_ < -32767 || year_ > 32767 || month_ < 1 || month_ > 12 || day_ < 1 || day_ > 31 || hour_ > 23 ||
        minute_ > 59 || second_ > 60 || offset_minutes_ > 59 || offset_seconds_ <= -86400 || offset_seconds_ >= 86400)
      return Failure(kOutOfRange);
    const year_month_day date{year(static_cast<int>(year_)), month(static_cast<unsigned>(month_)),
                              std::chrono::day(static_cast<unsigned>(day_))};
    // Catches days that the month lacks, such as 30 February.
    if (!date.ok()) return Failure(kOutOfRange);
    const bool leap = second_ == 60;
    const std::int64_t days = sys_days(date).time_since_epoch().count();
    UtcTime t;
    // Local time minus its offset gives UTC: 1970-01-01T01:00:00+01:00 becomes 3600 - 3600 = 0.
    // For 23:59:60.5 the second is stored as 59 and nanos as 1,500,000,000, which still fits 32
    // bits.
    t.seconds = days * 86400 + hour_ * 3600 + minute_ * 60 + (leap ? 59 : second_) - offset_seconds_;
    t.nanos = static_cast<std::uint32_t>(nanos_ + (leap ? kNanosPerSecond : 0));
    return t;
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  // trim_start returns a suffix, so the text's size less the suffix's size is the new position; it
  // becomes the end when only white space is left.
  void space() { i_ = s_.size() - text::trim_start(s_.substr(std::min(i_, s_.size()))).size(); }

  std::expected<void, std::string_view> separator(char c) {
    space();
    if (i_ >= s_.size()) return Failure(kPremature);
    if (s_[i_] != c) return Failure(kInvalid);
    ++i_;
    space();
    return {};
  }

  // Between `least` and `most` digits; more digits than a field holds is out of range.
  std::expected<std::int64_t, std::string_view> number(std::size_t least, std::size_t most) {
    std::int64_t value = 0;
    std::size_t count = 0;
    for (; count < most && i_ < s_.size() && digit(s_[i_]); ++count, ++i_) value = value * 10 + (s_[i_] - '0');
    if (count < least) return Failure(i_ >= s_.size() ? kPremature : kInvalid);
    // Eighteen digits always fit in 64 bits. Only a signed year can get this far, and a nineteenth
    // digit is refused instead of overflowing.
    if (count == 18 && i_ < s_.size() && digit(s_[i_])) return Failure(kOutOfRange);
    return value;
  }

  std::expected<std::int64_t, std::string_view> two_digits() {
    std::int64_t value = 0;
    for (int k = 0; k < 2; ++k, ++i_) {
      if (i_ >= s_.size()) return Failure(kPremature);
      if (!digit(s_[i_])) return Failure(kInvalid);
      value = value * 10 + (s_[i_] - '0');
    }
    return value;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::int64_t year_ = 0, month_ = 0, day_ = 0, hour_ = 0, minute_ = 0, second_ = 0, nanos_ = 0;
  std::int64_t offset_minutes_ = 0, offset_seconds_ = 0;
};

}  // namespace

UtcTime UtcTime::now() {
  using namespace std::chrono;
  // Cuts the clock reading down to whole units of 100 ns.
  const auto ticks = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100 * 100;
  // Rounds down also before 1970, so that nanos is not negative: -100 ticks give seconds -1 and
  // nanos 999,999,900.
  const std::int64_t seconds = ticks >= 0 ? ticks / kNanosPerSecond : (ticks - kNanosPerSecond + 1) / kNanosPerSecond;
  return {seconds, static_cast<std::uint32_t>(ticks - seconds * kNanosPerSecond)};
}

std::expected<UtcTime, std::string_view> UtcTime::parse(std::string_view text) { return TimeText(text).read(); }

std::string UtcTime::to_string(std::string_view zone) const {
  using namespace std::chrono;
  std::int64_t days = seconds / 86400;
  std::int64_t of_day = seconds % 86400;
  // Division truncates toward zero, so times before 1970 are moved to the previous day: -1 becomes
  // day -1, second 86399, which is 1969-12-31T23:59:59.
  if (of_day < 0) of_day += 86400, --days;
  const year_month_day date{sys_days{std::chrono::days{days}}};
  const int y = static_cast<int>(date.year());
  const std::uint32_t fraction = nanos % kNanosPerSecond;
  // A leap second comes back as 60 here, while `fraction` above has the extra billion removed.
  const std::int64_t second = of_day % 60 + (nanos >= kNanosPerSecond ? 1 : 0);
  // Years outside 0 to 9999 carry a sign, as in "+10000" and "-0001", which is the form the parser
  // needs for longer years.
  std::string out = (y >= 0 && y <= 9999) ? fmt::format("{:04}", y) : fmt::format("{:+05}", y);
  out += fmt::format("-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()), of_day / 3600, of_day / 60 % 60, second);
  // Uses the shortest of three, six or nine digits that loses nothing: 500,000,000 gives ".500"
  // and 1500 gives ".000001500". A zero fraction is left out.
  if (fraction % 1'000'000 == 0 && fraction != 0) out += fmt::format(".{:03}", fraction / 1'000'000);
  else if (fraction % 1000 == 0 && fraction != 0) out += fmt::format(".{:06}", fraction / 1000);
  else if (fraction != 0) out += fmt::format(".{:09}", fraction);
  out += zone;
  return out;
}

ReadResult<UtcTime> Codec<UtcTime>::read(const Json& v, ReadContext) {
  if (!v.is_string()) {
    return std::unexpected(
        read_error::invalid_type(read_error::found(v), "an RFC 3339 formatted date and time string"));
  }
  auto t = UtcTime::parse(v.get_ref<const std::string&>());
  if (!t) return std::unexpected(ReadError{std::string(t.error())});
  return *t;
}

}  // namespace folv::core
