#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include <tiffio.h>

#include "folv/io/regular_file.hpp"
#include "folv/sheet/images/image_orientation.hpp"
#include "images/image_decoders.hpp"
#include "images/tiff_stored.hpp"

namespace folv::sheet {
namespace {

// The first error libtiff reports for this file; warnings are dropped.
int keep_error(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* message = static_cast<std::string*>(user);
  if (message->empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    *message = text;
  }
  return 1;
}

int drop_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct CloseTiff {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct FreeOptions {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// A strip or tile that starts past the end of the file, which the library would read as one
// of a negative length: said plainly, with where it starts.
std::optional<std::string> strile_past_the_end(TIFF* tiff) {
  const toff_t size = TIFFGetSizeProc(tiff)(TIFFClientdata(tiff));
  const bool tiled = TIFFIsTiled(tiff) != 0;
  const std::uint32_t count = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
  for (std::uint32_t strile = 0; strile < count; ++strile) {
    const std::uint64_t offset = TIFFGetStrileOffset(tiff, strile);
    if (TIFFGetStrileByteCount(tiff, strile) > 0 && offset >= size) {
      return fmt::format("TIFF {} {} starts at byte {}, past the end of the file ({} bytes)", tiled ? "tile" : "strip",
                         strile, offset, size);
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<DecodedImage, std::string> decode_tiff(const std::filesystem::path& path) {
  std::string message;
  std::unique_ptr<TIFFOpenOptions, FreeOptions> options(TIFFOpenOptionsAlloc());
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keep_error, &message);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), drop_warning, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxDecodedBytes));
  auto file = io::open_regular_file(path);
  if (!file) return std::unexpected(file.error().message());
  std::unique_ptr<TIFF, CloseTiff> tiff(TIFFFdOpenExt(file->fd.get(), path.c_str(), "r", options.get()));
  auto failed = [&](const char* fallback) {
    return std::unexpected(message.empty() ? std::string(fallback) : message);
  };
  if (!tiff) return failed("cannot open TIFF file");
  file->fd.release();  // closed by TIFFClose
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t samples = 1;
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  std::uint16_t extra_count = 0;
  std::uint16_t* extra = nullptr;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  const bool alpha = extra_count > 0 && extra != nullptr && extra[0] != EXTRASAMPLE_UNSPECIFIED;
  // The library's RGBA reader passes associated (premultiplied) samples through as they
  // are but multiplies unassociated ones on some of its paths only; told that every alpha
  // is associated, it hands over the file's samples, straight where the file's are.
  const bool premultiplied = alpha && extra[0] == EXTRASAMPLE_ASSOCALPHA;
  const ImageOrientation turn = tiff_orientation(orientation);
  const std::uint32_t shown_width = turn.transposed ? height : width;
  const std::uint32_t shown_height = turn.transposed ? width : height;
  auto image = allocate_image(shown_width, shown_height, !grey, alpha);
  if (!image) return image;
  // The library's RGBA reader handles every layout but those read as stored; the pixels
  // are reduced to our channels.
  // The RGBA reader needs four bytes a pixel whatever the channels, under the same limit.
  if (static_cast<std::uint64_t>(width) * height * 4 > kMaxDecodedBytes) {
    return std::unexpected(std::string("TIFF image exceeds the decoded size limit"));
  }
  if (auto past = strile_past_the_end(tiff.get())) return std::unexpected(std::move(*past));
  // The reader is asked for the picture as stored; the turn the tag asks for is ours,
  // since the library mirrors but never swaps rows for columns.
  TIFFSetField(tiff.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  if (alpha && !premultiplied) {
    std::vector<std::uint16_t> kinds(extra, extra + extra_count);
    kinds[0] = EXTRASAMPLE_ASSOCALPHA;
    TIFFSetField(tiff.get(), TIFFTAG_EXTRASAMPLES, extra_count, kinds.data());
  }
  std::vector<std::uint32_t> raster;
  if (reads_as_stored(tiff.get())) {
    auto stored = read_stored_raster(tiff.get(), width, height);
    if (!stored) return std::unexpected(message.empty() ? stored.error() : message);
    raster = std::move(*stored);
  } else {
    raster.resize(static_cast<std::size_t>(width) * height);
    if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) {
      return failed("the TIFF data do not decode");
    }
  }
  auto* out = reinterpret_cast<std::uint8_t*>(image->samples.data());
  for (std::uint32_t y = 0; y < shown_height; ++y) {
    for (std::uint32_t x = 0; x < shown_width; ++x) {
      const std::uint32_t u = turn.transposed ? x : y;
      const std::uint32_t v = turn.transposed ? y : x;
      const std::uint32_t row = turn.flip_rows ? height - 1 - u : u;
      const std::uint32_t column = turn.flip_columns ? width - 1 - v : v;
      const std::uint32_t pixel = raster[static_cast<std::size_t>(row) * width + column];
      const unsigned a = alpha ? TIFFGetA(pixel) : 255;
      auto straight = [a, premultiplied](unsigned c) {
        if (!premultiplied) return static_cast<std::uint8_t>(c);
        return static_cast<std::uint8_t>(a == 0 ? 0 : std::min(255u, (c * 255 + a / 2) / a));
      };
      *out++ = straight(TIFFGetR(pixel));
      if (!grey) {
        *out++ = straight(TIFFGetG(pixel));
        *out++ = straight(TIFFGetB(pixel));
      }
      if (alpha) *out++ = static_cast<std::uint8_t>(a);
    }
  }
  return image;
}

}  // namespace folv::sheet
