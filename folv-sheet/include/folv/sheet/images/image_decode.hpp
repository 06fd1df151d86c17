// Decoding raster image files to 8-bit samples, the format chosen by the file's extension.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace folv::sheet {

// The colour channels of decoded samples: grey, RGB, or the inks C, M, Y and K (0 no ink).
enum class ImageColors { Grey, Rgb, Cmyk };

// 8-bit samples, rows top first, channels interleaved: grey, grey + alpha, RGB, RGBA or CMYK.
// CMYK comes without alpha: the decoders lay a CMYK picture with alpha over white, as it prints.
struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ImageColors colors = ImageColors::Grey;
  bool alpha = false;  // an alpha channel follows the colour channels
  std::string samples;

  int color_channels() const { return colors == ImageColors::Grey ? 1 : colors == ImageColors::Rgb ? 3 : 4; }
  int channels() const { return color_channels() + (alpha ? 1 : 0); }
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
