// Tokens of a decoded content stream, as the colour rewrite reads them: offsets into the
// bytes, so that everything not rewritten can be copied as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "folv/color/convert_error.hpp"

namespace folv::color {

enum class ContentTokenKind : std::uint8_t {
  End,        // no token is left
  BadNumber,  // digits, signs and points that make no decimal number
  Number,
  Name,  // the slash and the regular bytes after it
  String,
  ArrayOpen,
  ArrayClose,
  DictOpen,
  DictClose,
  Word,       // operators and keywords
  Delimiter,  // a lone ")", "{", "}" or ">"
};

struct ContentToken {
  ContentTokenKind kind = ContentTokenKind::End;
  std::size_t start = 0;
  std::size_t end = 0;  // excluded
  float number = 0;     // for Number
};

// The token at or after `position`, skipping white space and comments.
std::expected<ContentToken, ConvertError> next_content_token(std::string_view content, std::size_t position);

// The position after the token that closes an array or dictionary opened just before
// `position`; the kinds of opener and closer are not matched. Other kinds: `position`.
std::expected<std::size_t, ConvertError> skip_compound_value(std::string_view content, ContentTokenKind opener,
                                                             std::size_t position);

// The bytes of a name after its slash, "#xx" escapes decoded; the result must be UTF-8.
std::expected<std::string, ConvertError> decode_name(std::string_view bytes);

}  // namespace folv::color
