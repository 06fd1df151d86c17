// Converting an inline image: its samples through the mapper, rewritten as an 8-bit Flate image.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "converter/color_mapper.hpp"
#include "spaces/color_space.hpp"
#include "folv/color/convert_error.hpp"
#include "folv/pdf/decode_budget.hpp"
#include "images/inline_image.hpp"

namespace folv::color {

// A colour-space name of an inline image (abbreviations expanded) → its space, or none.
using ColorSpaceResolver = std::function<std::optional<PdfColorSpace>(std::string_view name)>;

// DeviceGray, DeviceRGB and DeviceCMYK; none for any other name.
std::optional<PdfColorSpace> device_family_of_name(std::string_view name);

// The converted image, or `image` itself when it is a mask or its samples are kept; its
// decoded samples count against `budget` while they are converted.
std::expected<InlineImage, ConvertError> rebuild_inline_image(const InlineImage& image,
                                                              const ColorSpaceResolver& resolve, ColorMapper& mapper,
                                                              const std::shared_ptr<pdf::DecodeBudget>& budget = {});

}  // namespace folv::color
