// UTF-8: the check of a text's bytes, the encoding of one scalar value and of UTF-16 text.
#pragma once

#include <string>
#include <string_view>

namespace folv::core {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Appends the UTF-8 form of `c`, a scalar value (not a surrogate, at most U+10FFFF).
void append_utf8(std::string& out, char32_t c);

// UTF-16 code units as UTF-8; a lone surrogate gives U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);

}  // namespace folv::core
