// One decoder per raster format, each producing 8-bit samples within kMaxDecodedBytes.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "folv/sheet/images/image_decode.hpp"

namespace folv::sheet {

std::expected<DecodedImage, std::string> decode_png(const std::filesystem::path& path);
std::expected<DecodedImage, std::string> decode_jpeg(std::string_view data);
std::expected<DecodedImage, std::string> decode_tiff(const std::filesystem::path& path);
std::expected<DecodedImage, std::string> decode_webp(std::string_view data);

// An empty image of `width` × `height` with the channels of `colors` and `alpha`, or the error
// of a size past kMaxDecodedBytes.
std::expected<DecodedImage, std::string> allocate_image(std::uint64_t width, std::uint64_t height, ImageColors colors,
                                                        bool alpha);

// The extension without its dot, lower-cased in ASCII; empty for names such as ".jpg".
std::string lower_extension(const std::filesystem::path& path);

// The whole file, or the system's error text.
std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace folv::sheet
