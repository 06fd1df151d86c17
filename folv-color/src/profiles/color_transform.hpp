// Buffers of packed 8-bit samples from a source profile to the output profile.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "folv/core/color_enums.hpp"
#include "folv/core/error.hpp"
#include "profiles/profile.hpp"
#include "profiles/value_transform.hpp"

namespace folv::color {

struct ColorTransform {
  LcmsTransform transform;
  std::size_t in_channels = 0;
  std::size_t out_channels = 0;
};

// Always builds a transform: the caller passes samples on unchanged where source and output
// are identical profiles.
std::expected<ColorTransform, core::CoreError> new_pixel_transform(const IccProfile& source,
                                                                   const IccProfile& destination, bool bpc,
                                                                   core::RenderingIntent intent);

// A new buffer of the converted pixels, in one Little CMS call.
std::expected<std::string, core::CoreError> transform_pixels(const ColorTransform& transform, std::string_view buffer);

}  // namespace folv::color
