/*
 * Finds an image's format, from its extension or its leading bytes, and runs the matching decoder.
 * decode_image goes by the extension alone; a caller that has looked at the content can pass its
 * own choice to decode_image_as. The JPEG and PNG decoders come back here to allocate_image for a
 * checked, sized sample buffer.
 */
#include "folv/sheet/images/image_decode.hpp"

#include <fmt/format.h>

#include "folv/io/regular_file.hpp"
#include "images/image_decoders.hpp"

namespace folv::sheet {

std::string lower_extension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path) {
  auto bytes = io::read_whole_file(path);
  if (!bytes) return std::unexpected(bytes.error().message());
  return std::move(*bytes);
}

std::expected<DecodedImage, std::string> allocate_image(std::uint64_t width, std::uint64_t height, ImageColors colors,
                                                        bool alpha) {
  // These casts may cut off high bits, but the range check below returns before such an image can
  // get out.
  DecodedImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), colors, alpha, {}};
  if (width == 0 || height == 0 || width > UINT32_MAX || height > UINT32_MAX) {
    return std::unexpected(fmt::format("image size {} x {} is not usable", width, height));
  }
  const std::uint64_t bytes = width * height * static_cast<std::uint64_t>(image.channels());
  // Both sides fit in 32 bits, so only the channel factor can wrap the product. An intact one
  // divides back exactly: 300 x 200 with 3 channels is 180000, and 180000 / 200 / 300 is 3.
  if (bytes / height / width != static_cast<std::uint64_t>(image.channels()) || bytes > kMaxDecodedBytes) {
    return std::unexpected(
        fmt::format("decoded image of {} x {} pixels exceeds the limit of {} bytes", width, height, kMaxDecodedBytes));
  }
  image.samples.resize(bytes);
  return image;
}

std::optional<ImageFormat> image_format_of_extension(const std::filesystem::path& path) {
  const std::string extension = lower_extension(path);
  if (extension == "png") return ImageFormat::Png;
  if (extension == "tif" || extension == "tiff") return ImageFormat::Tiff;
  if (extension == "jpg" || extension == "jpeg") return ImageFormat::Jpeg;
  if (extension == "webp") return ImageFormat::Webp;
  return std::nullopt;
}

// A head too short for a signature simply doesn't match, so an empty one gives nullopt.
std::optional<ImageFormat> image_format_of_content(std::string_view head) {
  if (head.starts_with("\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
  if (head.starts_with("\xFF\xD8\xFF")) return ImageFormat::Jpeg;
  // The lengths are explicit because the signatures contain a zero byte, where a plain literal
  // would end: "MM\0*" would shrink to "MM".
  if (head.starts_with(std::string_view("II*\0", 4)) || head.starts_with(std::string_view("MM\0*", 4))) {
    return ImageFormat::Tiff;
  }
  // Bytes 4 to 7 hold the RIFF size and are skipped. The length test comes first because substr(8)
  // throws on a head shorter than 8 bytes.
  if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP") return ImageFormat::Webp;
  return std::nullopt;
}

// The extension isn't consulted here, so the format passed in wins over a misleading file name.
std::expected<DecodedImage, std::string> decode_image_as(const std::filesystem::path& path, ImageFormat format) {
  if (format == ImageFormat::Png) return decode_png(path);
  if (format == ImageFormat::Tiff) return decode_tiff(path);
  auto data = read_file_bytes(path);
  if (!data) return std::unexpected(std::move(data.error()));
  return format == ImageFormat::Jpeg ? decode_jpeg(*data) : decode_webp(*data);
}

std::expected<DecodedImage, std::string> decode_image(const std::filesystem::path& path) {
  const auto format = image_format_of_extension(path);
  if (!format) {
    return std::unexpected(fmt::format("the extension \"{}\" names no known image format", lower_extension(path)));
  }
  return decode_image_as(path, *format);
}

}  // namespace folv::sheet
