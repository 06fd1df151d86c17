/*
 * Steps from one marker segment to the next by their length fields until a frame marker turns up,
 * then accepts or refuses that frame.
 */
#include "jpeg_frame.hpp"

namespace folv::sheet {
namespace {

std::uint32_t be16(std::string_view data, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<std::uint8_t>(data[at])) << 8) |
         static_cast<std::uint8_t>(data[at + 1]);
}

// Start-of-frame markers C0 + n for each bit n of the mask: all but DHT, JPG and DAC.
bool is_frame_marker(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && ((0xEEEFu >> (marker - 0xC0)) & 1u);
}

}  // namespace

std::optional<JpegFrame> passthrough_frame(std::string_view data) {
  auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(data[at]); };
  if (data.size() < 6 || byte(0) != 0xFF || byte(1) != 0xD8) return std::nullopt;
  std::size_t pos = 2;
  while (pos + 3 < data.size()) {
    if (byte(pos) != 0xFF) {
      ++pos;
      continue;
    }
    const std::uint8_t marker = byte(pos + 1);
    pos += 2;
    // These markers (restarts, SOI, EOI) stand alone, with no length field to skip.
    if (marker >= 0xD0 && marker <= 0xD9) continue;
    const std::uint32_t length = be16(data, pos);
    // The length counts its own two bytes, so less than 2 is broken.
    if (length < 2 || pos + length > data.size()) return std::nullopt;
    if (!is_frame_marker(marker)) {
      pos += length;
      continue;
    }
    // Eight bytes reach through the component count: length 2, precision 1, height 2, width 2,
    // count 1. Height is stored before width.
    if (length < 8 || marker == 0xC2 || marker == 0xCA) return std::nullopt;
    JpegFrame frame{be16(data, pos + 5), be16(data, pos + 3), byte(pos + 7)};
    if (frame.components != 1 && frame.components != 3) return std::nullopt;
    return frame;
  }
  return std::nullopt;
}

}  // namespace folv::sheet
