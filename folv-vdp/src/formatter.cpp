#include "folv/vdp/formatter.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <locale>
#include <optional>
#include <sstream>

#include <date/date.h>
#include <unicode/utf8.h>

#include "folv/core/ascii.hpp"
#include "folv/core/text.hpp"

namespace folv::vdp {
namespace {

namespace kind = core::formatter;

bool is_format_digit(char c) { return c >= '0' && c <= '9'; }

// The number of a text in the strict form: an optional sign, then digits with at most
// one point (digits on at least one side) and an optional exponent, or one of the
// words inf, infinity and nan in any letter case. Nothing else, not even blanks.
std::optional<double> read_number(std::string_view text) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (core::equals_ignoring_ascii_case(text, "inf") || core::equals_ignoring_ascii_case(text, "infinity"))
    return negative ? -kInf : kInf;
  if (core::equals_ignoring_ascii_case(text, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // Scan the digits; `magnitude` tracks the decimal position of the first non-zero
  // digit, which tells an overflow from an underflow when the value is out of range.
  std::size_t i = 0;
  std::size_t digits = 0;
  long long magnitude = 0;
  bool nonzero = false;
  for (; i < text.size() && is_format_digit(text[i]); ++i, ++digits) {
    if (text[i] != '0') nonzero = true;
    if (nonzero) ++magnitude;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && is_format_digit(text[i]); ++i, ++digits) {
      if (text[i] != '0') nonzero = true;
      if (!nonzero) --magnitude;
    }
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent_negative = text[i++] == '-';
    long long exponent = 0;
    std::size_t exponent_digits = 0;
    for (; i < text.size() && is_format_digit(text[i]); ++i, ++exponent_digits) {
      exponent = std::min(exponent * 10 + (text[i] - '0'), 1'000'000'000LL);
    }
    if (exponent_digits == 0) return std::nullopt;
    magnitude += exponent_negative ? -exponent : exponent;
  }
  if (i != text.size()) return std::nullopt;

  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) value = magnitude > 0 ? kInf : 0.0;
  return negative ? -value : value;
}

void append_utf8(std::string& out, char32_t c) {
  char buffer[U8_MAX_LENGTH];
  std::size_t length = 0;
  U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(c));
  out.append(buffer, length);
}

std::string format_number(const kind::Number& number, std::string_view value) {
  const auto read = read_number(value);
  if (!read) return std::string(value);
  std::string written = core::text::fixed(*read, number.decimals);
  if (!number.thousand_sep || !std::isfinite(*read)) return written;

  const std::size_t point = std::min(written.find('.'), written.size());
  const std::size_t first_digit = written.starts_with('-') ? 1 : 0;
  std::string grouped = written.substr(0, first_digit);
  for (std::size_t i = first_digit; i < point; ++i) {
    const std::size_t from_right = point - i;
    if (i != first_digit && from_right % 3 == 0) append_utf8(grouped, *number.thousand_sep);
    grouped += written[i];
  }
  grouped.append(written, point);
  return grouped;
}

// The output pattern in the form the date library writes, or none when it holds a
// specifier that a date cannot fill (a time, a zone, an unknown one, a lone "%").
// The quarter, which the library lacks, is written into the pattern directly.
std::optional<std::string> date_output_pattern(std::string_view pattern, const date::year_month_day& day) {
  constexpr std::string_view kDateSpecifiers = "aAbBhCdDeFgGjmuUVwWxyYnt%";
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out += pattern[i];
      continue;
    }
    if (++i == pattern.size()) return std::nullopt;
    const char specifier = pattern[i];
    if (specifier == 'q') {
      out += static_cast<char>('1' + (static_cast<unsigned>(day.month()) - 1) / 3);
    } else if (kDateSpecifiers.find(specifier) != std::string_view::npos) {
      out += '%';
      out += specifier;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::string format_date(const kind::Date& formats, std::string_view value) {
  // The classic locale gives English month and weekday names whatever the user's is.
  std::istringstream in{std::string(value)};
  in.imbue(std::locale::classic());
  date::year_month_day day{};
  date::from_stream(in, formats.input_format.c_str(), day);
  const bool consumed = !in.fail() && in.peek() == std::char_traits<char>::eof();
  if (!consumed) return std::string(value);

  const auto pattern = date_output_pattern(formats.output_format, day);
  if (!pattern) return std::string(value);
  std::ostringstream out;
  out.imbue(std::locale::classic());
  date::to_stream(out, pattern->c_str(), date::local_days(day));
  return out.str();
}

std::string pad_zero(const kind::PadZero& pad, std::string_view value) {
  std::size_t characters = 0;
  for (char c : value) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  std::string out;
  if (characters < pad.width) out.assign(pad.width - characters, '0');
  out += value;
  return out;
}

}  // namespace

std::string apply_formatter(const core::Formatter& formatter, std::string_view value) {
  return std::visit(
      [&](const auto& f) -> std::string {
        using F = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<F, kind::Number>) {
          return format_number(f, value);
        } else if constexpr (std::is_same_v<F, kind::Date>) {
          return format_date(f, value);
        } else if constexpr (std::is_same_v<F, kind::PadZero>) {
          return pad_zero(f, value);
        } else if constexpr (std::is_same_v<F, kind::PrefixSuffix>) {
          return f.prefix + std::string(value) + f.suffix;
        } else {
          return std::string(value);
        }
      },
      static_cast<const core::FormatterVariant&>(formatter));
}

}  // namespace folv::vdp
