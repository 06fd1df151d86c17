// A raster image file as a one-image form object, one point per pixel.
#pragma once

#include <expected>
#include <filesystem>

#include "folv/core/error.hpp"
#include "folv/sheet/pages/xobject.hpp"

namespace folv::sheet {

// Baseline JPEG files of one or three components are embedded byte for byte as
// DCTDecode; every other image is decoded, composited onto white where it has alpha,
// and stored as 8-bit grey, RGB or CMYK under FlateDecode.
std::expected<XObjectBlob, core::CoreError> image_to_xobject(const std::filesystem::path& path);

// Whether image_to_xobject stores the image in RGB rather than grey or CMYK; a PNG's header or a
// baseline JPEG's frame tells without decoding the pixels.
std::expected<bool, core::CoreError> image_embeds_rgb(const std::filesystem::path& path);

}  // namespace folv::sheet
