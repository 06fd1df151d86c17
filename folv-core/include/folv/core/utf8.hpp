// UTF-8: the check of a text's bytes and the encoding of one scalar value.
#pragma once

#include <string>
#include <string_view>

namespace folv::core {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Appends the UTF-8 form of `c`, a scalar value (not a surrogate, at most U+10FFFF).
void append_utf8(std::string& out, char32_t c);

}  // namespace folv::core
