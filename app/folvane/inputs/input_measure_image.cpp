// Pixel dimensions from the headers of PNG, JPEG and TIFF files, a TIFF's as its
// Orientation tag shows it; a file is accepted once the export's own decoder has read it.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

#include <jpeglib.h>
#include <tiffio.h>

#include <fmt/format.h>

#include "folv/io/regular_file.hpp"
#include "folv/pdf/jpeg_errors.hpp"
#include "folv/sheet/images/image_decode.hpp"
#include "folv/sheet/images/image_orientation.hpp"
#include "folvane/files/path_text.hpp"
#include "folvane/inputs/input_measure.hpp"

namespace folvane {
namespace fs = std::filesystem;
namespace io = folv::io;
using folv::core::InputKind;
using folv::core::Size;

namespace {

struct Dimensions {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

using ReadResult = std::expected<Dimensions, std::string>;

std::uint32_t big_endian_u32(const unsigned char* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

// The PNG signature followed by the IHDR chunk, whose first fields are the width
// and the height. Read directly, so that a zero size reaches the caller's check.
ReadResult read_png(io::ScopedFd file) {
  constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  unsigned char header[24];
  std::size_t got = 0;
  while (got < sizeof header) {
    const ssize_t n = ::read(file.get(), header + got, sizeof header - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(std::string(std::strerror(errno)));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < sizeof signature || std::memcmp(header, signature, sizeof signature) != 0) {
    return std::unexpected(std::string("not a PNG file (bad signature)"));
  }
  if (got < sizeof header) return std::unexpected(std::string("PNG header is truncated"));
  if (std::memcmp(header + 12, "IHDR", 4) != 0) return std::unexpected(std::string("PNG does not start with IHDR"));
  return Dimensions{big_endian_u32(header + 16), big_endian_u32(header + 20)};
}

// No object with a destructor lives between the setjmp and the library's longjmp.
bool read_jpeg_header(std::FILE* file, folv::pdf::JpegErrors& errors, Dimensions& out) {
  jpeg_decompress_struct info{};
  errors.install(info);
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  out = Dimensions{info.image_width, info.image_height};
  jpeg_destroy_decompress(&info);
  return true;
}

ReadResult read_jpeg(io::ScopedFd fd) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(fd.get(), "rb"), std::fclose);
  if (!file) return std::unexpected(std::string(std::strerror(errno)));
  fd.release();
  folv::pdf::JpegErrors errors{};
  Dimensions dimensions;
  if (!read_jpeg_header(file.get(), errors, dimensions)) return std::unexpected(std::string(errors.message));
  return dimensions;
}

// Keeps the first error libtiff reports; warnings are dropped.
int tiff_error(TIFF*, void* user_data, const char* module, const char* format, va_list args) {
  auto* text = static_cast<std::string*>(user_data);
  if (text->empty()) {
    char buffer[512];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    *text = module != nullptr ? fmt::format("{}: {}", module, buffer) : std::string(buffer);
  }
  return 1;
}

int tiff_silent(TIFF*, void*, const char*, const char*, va_list) { return 1; }

ReadResult read_tiff(io::ScopedFd fd, const fs::path& path) {
  std::string error;
  const std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                             TIFFOpenOptionsFree);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiff_error, &error);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiff_silent, nullptr);
  const std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFFdOpenExt(fd.get(), path.c_str(), "r", options.get()),
                                                    TIFFClose);
  if (!tiff) return std::unexpected(error.empty() ? std::string("cannot open TIFF file") : error);
  fd.release();  // closed by TIFFClose
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
      TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) != 1) {
    return std::unexpected(error.empty() ? std::string("TIFF has no image dimensions") : error);
  }
  // The page is the picture as the Orientation tag shows it.
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);
  if (folv::sheet::tiff_orientation(orientation).transposed) return Dimensions{height, width};
  return Dimensions{width, height};
}

}  // namespace

std::expected<Size, IngestError> inspect_image(const fs::path& user_path, const fs::path& stored_path, InputKind kind) {
  auto file = io::open_regular_file(stored_path);
  if (!file) return std::unexpected(IngestError::image(user_path, file.error().message()));
  const ReadResult read = kind == InputKind::Png   ? read_png(std::move(file->fd))
                          : kind == InputKind::Jpg ? read_jpeg(std::move(file->fd))
                                                   : read_tiff(std::move(file->fd), stored_path);
  if (!read)
    return std::unexpected(IngestError::image(user_path, naming_user_file(read.error(), stored_path, user_path)));
  const auto [width, height] = *read;
  if (width == 0 || height == 0) {
    return std::unexpected(
        IngestError::image(user_path, fmt::format("image has zero dimension ({}x{})", width, height)));
  }
  // What the export cannot decode is refused now, with the decoder's reason, rather than by
  // every export that places it.
  const auto format = kind == InputKind::Png   ? folv::sheet::ImageFormat::Png
                      : kind == InputKind::Jpg ? folv::sheet::ImageFormat::Jpeg
                                               : folv::sheet::ImageFormat::Tiff;
  if (auto decoded = folv::sheet::decode_image_as(stored_path, format); !decoded) {
    return std::unexpected(IngestError::image(
        user_path, naming_user_file(fmt::format("the image does not decode: {}", decoded.error()), stored_path,
                                    user_path)));
  }
  return Size{static_cast<double>(width), static_cast<double>(height)};
}

}  // namespace folvane
