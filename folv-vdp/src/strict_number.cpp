#include "strict_number.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "folv/core/ascii.hpp"

namespace folv::vdp {

std::optional<double> read_strict_number(std::string_view text) {
  constexpr auto number_digit = [](char c) { return c >= '0' && c <= '9'; };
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
  for (; i < text.size() && number_digit(text[i]); ++i, ++digits) {
    if (text[i] != '0') nonzero = true;
    if (nonzero) ++magnitude;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && number_digit(text[i]); ++i, ++digits) {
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
    for (; i < text.size() && number_digit(text[i]); ++i, ++exponent_digits) {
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

}  // namespace folv::vdp
