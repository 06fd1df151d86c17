/*
 * Checks and produces UTF-8. Validation steps from one sequence to the next and stops at the first
 * ill-formed one, while the UTF-16 conversion joins surrogate pairs, replaces lone surrogates and
 * hands each code point to append_utf8.
 */
#include "folv/core/utf8.hpp"

#include <cstdint>

namespace folv::core {
namespace {

// The length of the well-formed UTF-8 sequence at s[k], or 0 if there is none.
std::size_t utf8_sequence_length(std::string_view s, std::size_t k) {
  auto c = static_cast<unsigned char>(s[k]);
  if (c < 0x80) return 1;
  std::size_t len;
  std::uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
  else return 0;
  if (k + len > s.size()) return 0;
  for (std::size_t j = 1; j < len; ++j) {
    auto cc = static_cast<unsigned char>(s[k + j]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, below the 0x800 that three
  // bytes are for. Two-byte forms need no check, as C2 80 is already 0x80.
  bool overlong_or_surrogate =
      (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF));
  return overlong_or_surrogate ? 0 : len;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (std::size_t k = 0; k < s.size();) {
    std::size_t len = utf8_sequence_length(s, k);
    if (len == 0) return false;
    k += len;
  }
  return true;
}

// Does not check cp, so callers must keep out surrogates and values above 0x10FFFF. For example,
// 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string utf16_to_utf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The increment consumes the second
      // unit.
      append_utf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (units[++i] - 0xDC00));
    } else {
      append_utf8(out, u >= 0xD800 && u <= 0xDFFF ? char32_t{0xFFFD} : char32_t{u});
    }
  }
  return out;
}

}  // namespace folv::core
