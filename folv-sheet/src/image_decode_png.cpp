#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "folv/pdf/regular_file.hpp"
#include "image_decoders.hpp"

namespace folv::sheet {
namespace {

// The simplified reader's control block, released on every way out.
struct PngImage {
  png_image image{};
  PngImage() { image.version = PNG_IMAGE_VERSION; }
  ~PngImage() { png_image_free(&image); }
};

}  // namespace

std::expected<DecodedImage, std::string> decode_png(const std::filesystem::path& path) {
  auto opened = pdf::open_regular_file(path);
  if (!opened) return std::unexpected(opened.error().message());
  // Declared before the reader, so the file outlives it.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(opened->fd.get(), "rb"), std::fclose);
  if (!file) return std::unexpected(std::string(std::strerror(errno)));
  opened->fd.release();
  PngImage png;
  if (!png_image_begin_read_from_stdio(&png.image, file.get())) return std::unexpected(std::string(png.image.message));
  // Palettes and every bit depth reduce to 8-bit grey or RGB, with alpha where the file has any.
  const bool color = (png.image.format & PNG_FORMAT_FLAG_COLOR) != 0;
  const bool alpha = (png.image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  png.image.format = (color ? PNG_FORMAT_FLAG_COLOR : 0) | (alpha ? PNG_FORMAT_FLAG_ALPHA : 0);
  auto decoded = allocate_image(png.image.width, png.image.height, color, alpha);
  if (!decoded) return decoded;
  if (!png_image_finish_read(&png.image, nullptr, decoded->samples.data(), 0, nullptr)) {
    return std::unexpected(std::string(png.image.message));
  }
  return decoded;
}

}  // namespace folv::sheet
