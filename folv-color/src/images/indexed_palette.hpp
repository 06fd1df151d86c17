// The palette of an Indexed image in the output family: the image's samples stay, only its
// colours are converted.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "converter/color_mapper.hpp"
#include "spaces/color_space.hpp"
#include "folv/color/convert_error.hpp"

namespace folv::color {

// The (hival + 1) colours of `indexed` as the output family's 8-bit components, or none when
// the mapper keeps its base.
std::expected<std::optional<std::string>, ConvertError> convert_palette(const PdfColorSpace::Indexed& indexed,
                                                                        ColorMapper& mapper);

}  // namespace folv::color
