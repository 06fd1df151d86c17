// The program's own version text, fixed when the program is built.
#pragma once

#include <string_view>

namespace folv::core {

inline constexpr std::string_view kAppVersion = "0.5.6";

}  // namespace folv::core
