// The class each output profile must have, and the family a conversion to it produces.
#pragma once

#include "folv/core/color_enums.hpp"
#include "profiles/output_family.hpp"
#include "profiles/profile_color_space.hpp"

namespace folv::color {

// Cmyk for the six CMYK profiles, Rgb for the three RGB ones.
ProfileColorSpace output_profile_class(core::OutputProfile profile);
// The family a mapper to the profile converts into: Cmyk or Rgb.
OutputFamily output_profile_family(core::OutputProfile profile);

}  // namespace folv::color
