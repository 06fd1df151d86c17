// The total ink limit of CMYK results, for one value and for a buffer of 8-bit samples.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "profiles/color_error.hpp"

namespace folv::color {

// Scales the four components by one factor so that they add up to at most limit_pct / 100.
// The limit must be at most 400; components finite and in 0..1.
std::expected<std::array<float, 4>, ColorError> limit_ink(const std::array<float, 4>& cmyk, std::uint32_t limit_pct);

// The same for packed CMYK pixels, in place, in integer arithmetic; nothing changes on failure.
std::expected<void, ColorError> limit_ink_buffer(std::string& cmyk, std::uint32_t limit_pct);

}  // namespace folv::color
