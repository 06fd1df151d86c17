// The frame header of a JPEG file, read by the decoder from its marker segments without
// decoding the picture, as the colour conversion and the input check read it.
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

// The frame of a sequential Huffman-coded JPEG with one or three components; none for
// anything else (a header the decoder cannot read, progressive or arithmetic coding, four
// components).
std::optional<JpegFrame> passthrough_frame(std::string_view data);

}  // namespace folv::sheet
