/*
 * Decodes an image file with the decoder its extension names, and holds helpers that decoders
 * share. PNG and TIFF decoders get the path itself, while JPEG and WebP decoders get bytes already
 * loaded by read_file_bytes. decode_png sizes its sample buffer through allocate_image, which
 * refuses bad dimensions before reserving memory. Failures travel back as message strings.
 */
#include "folv/sheet/image_decode.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "folv/pdf/regular_file.hpp"
#include "image_decoders.hpp"

namespace folv::sheet {

// Drops the dot and lowers ASCII letters only, whatever the locale: "scan.old.PNG" gives "png",
// and a name without an extension gives "".
std::string lower_extension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path) {
  auto file = pdf::open_regular_file(path);
  if (!file) return std::unexpected(file.error().message());
  std::string data(static_cast<std::size_t>(file->info.st_size), '\0');
  std::size_t got = 0;
  // The size was fixed when the file was opened: a file that shrinks meanwhile ends as "short
  // read", and bytes appended later are left out.
  while (got < data.size()) {
    const ssize_t n = ::read(file->fd.get(), data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(std::string(std::strerror(errno)));
    if (n == 0) return std::unexpected(std::string("short read"));
    got += static_cast<std::size_t>(n);
  }
  return data;
}

std::expected<DecodedImage, std::string> allocate_image(std::uint64_t width, std::uint64_t height, bool color,
                                                        bool alpha) {
  DecodedImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), color, alpha, {}};
  // Must precede the divisions below, which a zero side would break.
  if (width == 0 || height == 0 || width > UINT32_MAX || height > UINT32_MAX) {
    return std::unexpected(fmt::format("image size {} x {} is not usable", width, height));
  }
  const std::uint64_t bytes = width * height * static_cast<std::uint64_t>(image.channels());
  // Dividing back exposes a product that wrapped: 4294967295 x 4294967295 with 4 channels wraps to
  // a value that divides back to 0, not 4.
  if (bytes / height / width != static_cast<std::uint64_t>(image.channels()) || bytes > kMaxDecodedBytes) {
    return std::unexpected(
        fmt::format("decoded image of {} x {} pixels exceeds the limit of {} bytes", width, height, kMaxDecodedBytes));
  }
  image.samples.resize(bytes);
  return image;
}

std::expected<DecodedImage, std::string> decode_image(const std::filesystem::path& path) {
  const std::string extension = lower_extension(path);
  if (extension == "png") return decode_png(path);
  if (extension == "tif" || extension == "tiff") return decode_tiff(path);
  const bool jpeg = extension == "jpg" || extension == "jpeg";
  if (!jpeg && extension != "webp") {
    return std::unexpected(fmt::format("the extension \"{}\" names no known image format", extension));
  }
  auto data = read_file_bytes(path);
  if (!data) return std::unexpected(std::move(data.error()));
  return jpeg ? decode_jpeg(*data) : decode_webp(*data);
}

}  // namespace folv::sheet
