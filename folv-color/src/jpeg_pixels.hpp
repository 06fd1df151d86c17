// The whole picture of JPEG data as 8-bit samples.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace folv::color {

// Gray samples for a one-component JPEG, else RGB; the decoder's message on failure.
std::expected<std::string, std::string> decode_jpeg_pixels(std::string_view data);

}  // namespace folv::color
