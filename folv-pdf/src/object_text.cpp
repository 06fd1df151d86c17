#include "object_text.hpp"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <system_error>

namespace folv::pdf {

StringFormat string_format(std::string_view bytes) {
  for (unsigned char c : bytes) {
    if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c > 0x7e) {
      return StringFormat::Hexadecimal;
    }
  }
  return StringFormat::Literal;
}

float parse_real(std::string_view digits) {
  const char* begin = digits.data();
  const char* end = begin + digits.size();
  if (begin != end && *begin == '+') ++begin;
  float value = 0;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec == std::errc::result_out_of_range) {
    // PDF reals have no exponent: out of range with no non-zero digit before the point
    // is too small, not too large.
    const bool negative = *begin == '-';
    const char* point = std::find(begin, end, '.');
    const bool large = std::any_of(begin, point, [](char c) { return c >= '1' && c <= '9'; });
    if (!large) return negative ? -0.0f : 0.0f;
    return negative ? -FLT_MAX : FLT_MAX;
  }
  return ec == std::errc() ? value : 0.0f;
}

}  // namespace folv::pdf
