// What a content stream paints in RGB: only operators, name operands and inline image
// dictionaries are read.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "folv/core/error.hpp"

namespace folv::sheet {

// Which spaces count: every RGB and CIE space that PDF/X-1a forbids (DeviceRGB, CalRGB,
// Lab), or DeviceRGB alone, the one space that /DefaultRGB manages.
enum class RgbSpaces : std::uint8_t { AnyRgb, DeviceOnly };

struct ContentRgb {
  bool operators = false;      // rg or RG, or cs or CS after a space that counts
  bool inline_images = false;  // an inline image in a space that counts, Indexed bases included
  // A name operand other than a device space's: the content may use named resources.
  bool resource_names = false;
};

// Fails with "cannot parse the page content stream: …" on broken syntax.
std::expected<ContentRgb, core::CoreError> content_rgb(std::string_view content, RgbSpaces spaces = RgbSpaces::AnyRgb);

}  // namespace folv::sheet
