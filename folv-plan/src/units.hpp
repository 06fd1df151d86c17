// Lengths given in millimetres become points (1/72 inch) by this factor.
#pragma once

namespace folv::plan {

inline constexpr double points_per_mm = 72 / 25.4;

}  // namespace folv::plan
