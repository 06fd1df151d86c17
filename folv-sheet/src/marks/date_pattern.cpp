/*
 * Expands a strftime-like pattern for one local time. format_date_time works out the calendar
 * fields once, and append then walks the pattern: numbers come from number_field, names and
 * offsets are written in place, and compound specifiers are expanded by a nested append. An
 * unknown or cut-off specifier fails the whole pattern, and the text gathered so far is dropped.
 * The names are fixed English words, so the locale has no effect.
 */
#include "folv/sheet/marks/date_pattern.hpp"

#include <array>
#include <ctime>
#include <utility>

#include <fmt/format.h>

namespace folv::sheet {
namespace {

using namespace std::chrono;

constexpr std::array<std::string_view, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"January",   "February", "March",    "April",
                                                      "May",       "June",     "July",     "August",
                                                      "September", "October",  "November", "December"};

// The calendar fields of one local time.
struct Fields {
  year_month_day date;
  hh_mm_ss<seconds> clock;
  weekday day_of_week;
  int day_of_year = 0;
  long long unix_seconds = 0;
  long long offset_minutes = 0;

  // floor, unlike truncation, rounds towards the past, so a time before 1970 still gets the right
  // date and a clock reading from midnight on.
  explicit Fields(const LocalDateTime& at)
      : date(floor<days>(at.time)), clock(at.time - floor<days>(at.time)), day_of_week(floor<days>(at.time)) {
    // Day of the year counts from 1: on 1 January the difference is 0 days and the field is 1.
    const local_days first = local_days(date.year() / January / 1);
    day_of_year = static_cast<int>((floor<days>(at.time) - first).count()) + 1;
    // Local time minus the offset is UTC. At 01:00 on 1 January 1970 with an offset of 3600
    // seconds this gives 0.
    unix_seconds = (at.time.time_since_epoch() - at.utc_offset).count();
    offset_minutes = at.utc_offset.count() / 60;
  }
  // Weeks of the year: from its first Sunday (%U) or Monday (%W), week 0 before it.
  int week_from(unsigned first_day) const {
    // Days passed since the last first_day. On a Wednesday (3) with weeks from Monday (1) it is (3
    // + 7 - 1) % 7 = 2. If that is day 10 of the year, the week is (9 + 7 - 2) / 7 = 2.
    const int before = static_cast<int>((day_of_week.c_encoding() + 7 - first_day) % 7);
    return (day_of_year - 1 + 7 - before) / 7;
  }
  // The ISO 8601 week and its year: the week's Thursday decides both.
  std::pair<int, int> iso_week() const {
    const local_days day = local_days(date);
    // Friday 1 January 2021 has ISO day 5, so its Thursday is 31 December 2020. That lies 365 days
    // after 1 January 2020, and 365 / 7 + 1 makes it week 53 of 2020.
    const local_days thursday = day + days(4 - static_cast<int>(day_of_week.iso_encoding()));
    const year iso_year = year_month_day(thursday).year();
    const int week = static_cast<int>((thursday - local_days(iso_year / January / 1)).count()) / 7 + 1;
    return {static_cast<int>(iso_year), week};
  }
  // Hours 0 and 12 both read as 12, and 13 reads as 1.
  int hour12() const {
    int h = static_cast<int>(clock.hours().count()) % 12;
    return h == 0 ? 12 : h;
  }
};

struct Number {
  long long value;
  // A minimum width: longer values are written whole, never cut.
  int width;
  char pad;  // '0' or ' '
};

std::optional<Number> number_field(char specifier, const Fields& f) {
  const int y = static_cast<int>(f.date.year());
  switch (specifier) {
    case 'Y': return Number{y, 4, '0'};
    case 'C': return Number{y / 100, 2, '0'};
    // The second remainder keeps a negative year within 0 to 99, so -1 gives 99.
    case 'y': return Number{((y % 100) + 100) % 100, 2, '0'};
    case 'm': return Number{static_cast<unsigned>(f.date.month()), 2, '0'};
    case 'd': return Number{static_cast<unsigned>(f.date.day()), 2, '0'};
    case 'e': return Number{static_cast<unsigned>(f.date.day()), 2, ' '};
    case 'j': return Number{f.day_of_year, 3, '0'};
    case 'H': return Number{f.clock.hours().count(), 2, '0'};
    case 'k': return Number{f.clock.hours().count(), 2, ' '};
    case 'I': return Number{f.hour12(), 2, '0'};
    case 'l': return Number{f.hour12(), 2, ' '};
    case 'M': return Number{f.clock.minutes().count(), 2, '0'};
    case 'S': return Number{f.clock.seconds().count(), 2, '0'};
    case 'U': return Number{f.week_from(0), 2, '0'};
    case 'W': return Number{f.week_from(1), 2, '0'};
    case 'V': return Number{f.iso_week().second, 2, '0'};
    case 'G': return Number{f.iso_week().first, 4, '0'};
    case 'g': return Number{((f.iso_week().first % 100) + 100) % 100, 2, '0'};
    case 'w': return Number{f.day_of_week.c_encoding(), 1, '0'};
    case 'u': return Number{f.day_of_week.iso_encoding(), 1, '0'};
    case 's': return Number{f.unix_seconds, 1, '0'};
    // None means only that the specifier is not a number. append goes on to try the names and
    // compounds.
    default: return std::nullopt;
  }
}

// The expansions hold no compound specifier themselves, so append nests one level deep at most. An
// empty result marks an unknown specifier.
std::string_view compound(char specifier) {
  switch (specifier) {
    case 'F': return "%Y-%m-%d";
    case 'D':
    case 'x': return "%m/%d/%y";
    case 'T':
    case 'X': return "%H:%M:%S";
    case 'R': return "%H:%M";
    case 'r': return "%I:%M:%S %p";
    case 'c': return "%a %b %e %H:%M:%S %Y";
    default: return {};
  }
}

std::string offset_text(long long minutes, bool colon) {
  char sign = minutes < 0 ? '-' : '+';
  // The sign is taken off first, or the remainder would carry one too. -330 gives -0530, or -05:30
  // with the colon.
  long long m = minutes < 0 ? -minutes : minutes;
  return fmt::format("{}{:02}{}{:02}", sign, m / 60, colon ? ":" : "", m % 60);
}

// On false, out may already hold part of the text, so the caller must discard it.
bool append(std::string& out, std::string_view pattern, const Fields& f) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out += pattern[i];
      continue;
    }
    if (++i == pattern.size()) return false;
    char flag = 0;
    // A flag overrides the field's own padding: '-' for none, '_' for blanks, '0' for zeros. On
    // the 5th, %-d gives 5, %_d gives a blank and 5, and %0e gives 05.
    if (pattern[i] == '-' || pattern[i] == '_' || pattern[i] == '0') {
      flag = pattern[i];
      if (++i == pattern.size()) return false;
    }
    const char specifier = pattern[i];
    if (flag == 0 && (specifier == '.' || specifier == 'f' || (specifier >= '1' && specifier <= '9'))) {
      // Fractions of the second: %f (nine digits), %Nf (N digits), %.Nf (a point and N
      // digits), %.f (only what is not zero). Times are whole seconds, so digits are 0.
      const bool point = specifier == '.';
      if (point && ++i == pattern.size()) return false;
      std::size_t digits = 9;
      // %3f writes 000 and %.3f writes .000, while %.f has no digits to show and writes nothing.
      if (pattern[i] >= '1' && pattern[i] <= '9') {
        digits = static_cast<std::size_t>(pattern[i] - '0');
        if (++i == pattern.size()) return false;
      } else if (point) {
        digits = 0;
      }
      if (pattern[i] != 'f') return false;
      if (digits > 0) {
        if (point) out += '.';
        out.append(digits, '0');
      }
      continue;
    }
    if (auto n = number_field(specifier, f)) {
      char pad = flag == '_' ? ' ' : flag == '0' ? '0' : n->pad;
      std::string digits = std::to_string(n->value);
      if (flag != '-' && digits.size() < static_cast<std::size_t>(n->width)) {
        out.append(static_cast<std::size_t>(n->width) - digits.size(), pad);
      }
      out += digits;
      continue;
    }
    if (flag != 0) return false;  // padding applies to numbers only
    const unsigned month = static_cast<unsigned>(f.date.month()) - 1;
    // c_encoding counts from Sunday as 0, which is the order of kWeekdays.
    const unsigned wday = f.day_of_week.c_encoding();
    const bool pm = f.clock.hours().count() >= 12;
    switch (specifier) {
      case 'a': out += kWeekdays[wday].substr(0, 3); break;
      case 'A': out += kWeekdays[wday]; break;
      case 'b':
      case 'h': out += kMonths[month].substr(0, 3); break;
      case 'B': out += kMonths[month]; break;
      case 'p': out += pm ? "PM" : "AM"; break;
      case 'P': out += pm ? "pm" : "am"; break;
      case 'z': out += offset_text(f.offset_minutes, false); break;
      // The fields hold an offset but no zone name, so a zero offset reads UTC and any other is
      // written like +02:00.
      case 'Z': out += f.offset_minutes == 0 ? std::string("UTC") : offset_text(f.offset_minutes, true); break;
      case ':':
        if (++i == pattern.size() || pattern[i] != 'z') return false;
        out += offset_text(f.offset_minutes, true);
        break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '%': out += '%'; break;
      default: {
        std::string_view expansion = compound(specifier);
        if (expansion.empty() || !append(out, expansion, f)) return false;
      }
    }
  }
  return true;
}

}  // namespace

LocalDateTime local_now() {
  const sys_seconds now = floor<seconds>(system_clock::now());
  const std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&t, &local);
  // tm_gmtoff is in seconds east of UTC. Adding it gives the local clock reading, and keeping it
  // beside the time lets Fields get back to UTC.
  const seconds offset{local.tm_gmtoff};
  return {local_seconds(now.time_since_epoch() + offset), offset};
}

std::optional<std::string> format_date_time(std::string_view pattern, const LocalDateTime& at) {
  std::string out;
  if (!append(out, pattern, Fields(at))) return std::nullopt;
  return out;
}

}  // namespace folv::sheet
