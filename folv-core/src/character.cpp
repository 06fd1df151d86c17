#include "folv/core/character.hpp"

#include <unicode/utf8.h>

#include "folv/core/text.hpp"
#include "folv/core/utf8.hpp"

namespace folv::core::detail {
namespace {

// The UTF-8 form of a scalar value; a value that is none (a surrogate, or beyond
// U+10FFFF) becomes the replacement character so that the text stays well-formed.
std::string utf8(char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  std::string out;
  append_utf8(out, c);
  return out;
}

}  // namespace

void write_character(std::string& out, char32_t c) { append_json_string(out, utf8(c)); }

// 'a', '\'', '\n': the quoted text form between single quotes.
void debug_character(std::string& out, char32_t c) {
  if (c == U'\'') {
    out += "'\\''";
    return;
  }
  if (c == U'"') {
    out += "'\"'";
    return;
  }
  std::string q = text::quoted(utf8(c));
  q.front() = '\'';
  q.back() = '\'';
  out += q;
}

ReadResult<char32_t> read_character(const Json& v) {
  if (!v.is_string()) return std::unexpected(read_error::invalid_type(read_error::found(v), "a character"));
  const auto& s = v.get_ref<const std::string&>();
  std::size_t i = 0;
  UChar32 c = -1;
  if (!s.empty()) U8_NEXT(s.data(), i, s.size(), c);
  if (c < 0 || i != s.size()) return std::unexpected(read_error::invalid_value(read_error::found(v), "a character"));
  return static_cast<char32_t>(c);
}

}  // namespace folv::core::detail
