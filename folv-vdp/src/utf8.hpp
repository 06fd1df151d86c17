#pragma once

#include <string_view>

namespace folv::vdp {

bool is_valid_utf8(std::string_view text);

}  // namespace folv::vdp
