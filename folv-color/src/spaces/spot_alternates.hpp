// The spot colour spaces that a CMYK conversion keeps, given an alternate in the output's CMYK:
// a printer without the colorant, and PDF/X-1a, take no RGB, Lab or ICC-based alternate.
#pragma once

#include <expected>

#include "converter/conversion_context.hpp"
#include "folv/color/convert_error.hpp"
#include "folv/pdf/object.hpp"

namespace folv::color {

// In the page's dictionary and in every object it reaches, each Separation and DeviceN space
// that the mapper keeps and whose alternate is DeviceRGB, CalRGB, Lab or a three-component
// profile gets the output's device space as its alternate and, as its tint transform, the old
// one through the mapper, sampled. A changed object becomes a replacement for every page of
// its source; one function serves each distinct space. Nothing changes unless the output is
// CMYK. A DeviceN of more colorants than a sampled function can hold fails Unsupported.
std::expected<void, ConvertError> convert_spot_alternates(ConversionContext& context, pdf::Dictionary& page);

}  // namespace folv::color
