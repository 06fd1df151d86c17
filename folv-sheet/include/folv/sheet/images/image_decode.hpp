// Decoding raster image files to 8-bit samples, the format chosen by the file's extension.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

enum class ImageFormat { Png, Jpeg, Tiff, Webp };

// The format the lower-cased extension names; none for any other.
std::optional<ImageFormat> image_format_of_extension(const std::filesystem::path& path);

// The format whose signature the file's first bytes carry; none when they match none.
std::optional<ImageFormat> image_format_of_content(std::string_view head);

// The first image of the file decoded as `format`; the error is the decoder's text.
std::expected<DecodedImage, std::string> decode_image_as(const std::filesystem::path& path, ImageFormat format);

// The first image of a PNG, JPEG, TIFF or WebP file (by its lower-cased extension);
// the error is the decoder's text.
std::expected<DecodedImage, std::string> decode_image(const std::filesystem::path& path);

}  // namespace folv::sheet
