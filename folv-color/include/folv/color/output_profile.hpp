// The files of the output profiles in the ICC folder and the class each must have.
#pragma once

#include <string_view>

#include "folv/color/output_family.hpp"
#include "folv/color/profile_color_space.hpp"
#include "folv/core/color_config.hpp"

namespace folv::color {

// "CoatedFOGRA39.icc", "sRGB_IEC61966-2-1.icc", …
std::string_view output_profile_file(core::OutputProfile profile);
// Cmyk for the six CMYK profiles, Rgb for the three RGB ones.
ProfileColorSpace output_profile_class(core::OutputProfile profile);
// The family a mapper to the profile converts into: Cmyk or Rgb.
OutputFamily output_profile_family(core::OutputProfile profile);

}  // namespace folv::color
