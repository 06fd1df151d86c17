// The files of the output profiles in the ICC folder.
#pragma once

#include <string_view>

#include "folv/core/color_enums.hpp"

namespace folv::color {

// "CoatedFOGRA39.icc", "sRGB_IEC61966-2-1.icc", …
std::string_view output_profile_file(core::OutputProfile profile);

}  // namespace folv::color
