// The frame header of a JPEG file, read from its marker segments without decoding.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace folv::sheet {

struct JpegFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 0;
};

// The first frame of a non-progressive JPEG with one or three components; none for
// anything else (no SOI, no frame before the data end, a broken segment, progressive,
// four components).
std::optional<JpegFrame> passthrough_frame(std::string_view data);

}  // namespace folv::sheet
