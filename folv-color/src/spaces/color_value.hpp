// Naming and checking colour values of PDF colour spaces.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/color_error.hpp"
#include "spaces/color_space.hpp"
#include "folv/color/convert_error.hpp"
#include "folv/core/error.hpp"

namespace folv::color {

// "DeviceGray", "ICCBased(3)", "Separation /Gold", "DeviceN [Cyan Orange]", …: how messages
// name a colour space.
std::string space_label(const PdfColorSpace& space);

// A finite value clamped to 0..1 (a value outside is taken at the nearest end, as renderers
// draw it); a value that is not finite is refused.
std::expected<float, ConvertError> check_unit_component(std::string_view space, std::size_t index, float value);

// The count must be the space's component count; every component passes check_unit_component.
std::expected<std::vector<float>, ConvertError> checked_components(const PdfColorSpace& space,
                                                                   std::span<const float> components);

// Each gray byte g as the CMYK bytes 0, 0, 0, 255 − g.
std::string gray_to_k(std::string_view gray);

// Mapper failures of the colour library: "{context}: {error}".
ConvertError mapper_error_with_context(std::string_view context, const ColorError& error);
ConvertError mapper_error_with_context(std::string_view context, const core::CoreError& error);

}  // namespace folv::color
