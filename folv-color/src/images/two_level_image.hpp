// Images of one 1-bit component coded with CCITTFaxDecode or JBIG2Decode. The conversion does
// not decode such samples; it needs only their two colours, which become an Indexed palette
// over the output family while the coded data stays as it is.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "converter/color_mapper.hpp"
#include "spaces/color_space.hpp"
#include "folv/color/convert_error.hpp"
#include "images/image_samples.hpp"

namespace folv::color {

// Whether the image has /BitsPerComponent 1, a one-component space other than Indexed and
// Pattern, and CCITTFaxDecode or JBIG2Decode among its filters.
bool is_coded_two_level_image(const ImageEntries& entries, const PdfColorSpace& space);

// The colours of the samples 0 and 1 (/Decode applied) as a two-entry palette of the output
// family, or none when the image stays as it is: its space is kept, or it is DeviceGray and its
// converted black and white are the K-only inks a CMYK device paints for grey.
std::expected<std::optional<std::string>, ConvertError> convert_two_level_palette(const ImageEntries& entries,
                                                                                  const PdfColorSpace& space,
                                                                                  ColorMapper& mapper);

}  // namespace folv::color
