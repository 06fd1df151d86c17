// Decoding raster image files to 8-bit samples, the format chosen by the file's extension.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace folv::sheet {

// 8-bit samples, rows top first, channels interleaved: grey, grey + alpha, RGB or RGBA.
struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool color = false;  // three colour channels, else one grey channel
  bool alpha = false;  // an alpha channel follows the colour channels
  std::string samples;

  int channels() const { return (color ? 3 : 1) + (alpha ? 1 : 0); }
};

// Decoded pixel data larger than this is refused before it is allocated.
inline constexpr std::uint64_t kMaxDecodedBytes = 512ull << 20;

// The first image of a PNG, JPEG, TIFF or WebP file (by its lower-cased extension);
// the error is the decoder's text.
std::expected<DecodedImage, std::string> decode_image(const std::filesystem::path& path);

}  // namespace folv::sheet
