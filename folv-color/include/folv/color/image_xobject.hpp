// Converting image XObjects to the output family: samples, or an Indexed image's palette.
#pragma once

#include <expected>
#include <optional>

#include "folv/color/color_mapper.hpp"
#include "folv/color/color_space.hpp"
#include "folv/color/content_value.hpp"
#include "folv/color/convert_error.hpp"
#include "folv/pdf/object.hpp"

namespace folv::color {

// Kept (none) or the stream that takes the image's place; `image` is not changed.
std::expected<std::optional<pdf::Stream>, ConvertError> convert_image_xobject(const pdf::Stream& image,
                                                                              const PdfColorSpace& space,
                                                                              ColorMapper& mapper);

// Unsupported "SMask with Matte" when the soft mask's dictionary has /Matte.
std::expected<void, ConvertError> check_smask_matte(const pdf::Stream& smask);

// The object as a value; references and streams are not followed.
ContentValue to_content_value(const pdf::Object& object);

}  // namespace folv::color
