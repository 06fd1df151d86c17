// The images of the preview and thumbnail caches: the rule that picks PNG or JPEG, the
// writer, the decoder of raster inputs, the reduction to a longest side, and the
// reading of a stored image's size.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "folv/render/rgba_image.hpp"

namespace folvane {

using folv::render::RgbaImage;

// True (store as PNG) when more than max(1, pixels / 200) pixels have an alpha below
// 250; a few soft edges still give a JPEG.
bool has_significant_alpha(std::span<const std::uint8_t> rgba);

// Writes `image` to `path` as an 8-bit RGBA PNG, or with `jpeg` as a baseline JPEG of
// quality 82 without chroma subsampling, flattened onto white; through a temporary
// file and a rename, so a failure leaves nothing behind.
std::expected<void, std::string> save_cache_image(RgbaImage image, bool jpeg, const std::filesystem::path& path);

// The first image of a PNG, JPEG, TIFF or WebP file, its format found from its first
// bytes, else from its extension, as 8-bit RGBA.
std::expected<RgbaImage, std::string> decode_image_file(const std::filesystem::path& path);

// `image` unchanged when neither side exceeds `limit`, else reduced with Lanczos-3 so
// that its longer side is `limit`.
std::expected<RgbaImage, std::string> downscale_rgba(RgbaImage image, std::uint32_t limit);

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The size in a stored cache image's header, its format by its extension (".jpg" or
// ".png"). Errors: "Cannot open cached preview: {}", "Cannot read dimensions: {}".
std::expected<ImageSize, std::string> stored_image_size(const std::filesystem::path& path);

}  // namespace folvane
