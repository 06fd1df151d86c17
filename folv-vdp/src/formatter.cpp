/*
 * Applies a configured format to a field's text. apply_formatter picks the function for the
 * formatter's kind, and each works on the text alone and keeps no state. The number and date
 * formats return text they cannot read unchanged, so a bad value shows up as it stands in the data
 * and does not stop the merge.
 */
#include "formatter.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <locale>
#include <optional>
#include <sstream>

#include <date/date.h>

#include "folv/core/ascii.hpp"
#include "folv/core/text.hpp"
#include "folv/core/utf8.hpp"
#include "strict_number.hpp"

namespace folv::vdp {
namespace {

namespace kind = core::formatter;

std::string format_number(const kind::Number& number, std::string_view value) {
  const auto read = read_strict_number(value);
  if (!read) return std::string(value);
  std::string written = core::text::fixed(*read, number.decimals);
  // Infinity and NaN have no digits to group, so they leave before the separators go in.
  if (!number.thousand_sep || !std::isfinite(*read)) return written;

  // Grouping ends at the decimal point, or at the end of the text when there are no decimals.
  const std::size_t point = std::min(written.find('.'), written.size());
  const std::size_t first_digit = written.starts_with('-') ? 1 : 0;
  std::string grouped = written.substr(0, first_digit);
  for (std::size_t i = first_digit; i < point; ++i) {
    // Counts the digits from here to the point: in 1234567.50 it is 6 at the 2 and 3 at the 5, so
    // with a comma the result is 1,234,567.50.
    const std::size_t from_right = point - i;
    if (i != first_digit && from_right % 3 == 0) core::append_utf8(grouped, *number.thousand_sep);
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
    // Steps on to the specifier; a pattern that ends here had a lone "%".
    if (++i == pattern.size()) return std::nullopt;
    const char specifier = pattern[i];
    if (specifier == 'q') {
      // Months 1 to 12 map to the digits 1 to 4: August gives (8 - 1) / 3 = 2, written as 3.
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
  // The format must use up the whole text, so a date with anything after it counts as unread.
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
  // Counts characters, not bytes, by leaving out UTF-8 continuation bytes: é7 padded to width 4
  // becomes 00é7, although it has three bytes.
  for (char c : value) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  std::string out;
  // The test also keeps the unsigned subtraction from wrapping; longer text is never cut.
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
          // Any other kind of formatter leaves the text as it is.
          return std::string(value);
        }
      },
      static_cast<const core::FormatterVariant&>(formatter));
}

}  // namespace folv::vdp
