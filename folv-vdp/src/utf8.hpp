#pragma once

#include <string>
#include <string_view>

namespace folv::vdp {

bool is_valid_utf8(std::string_view text);

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t c);

}  // namespace folv::vdp
