/*
 * Turns an RGBA picture in memory into a cache file, as PNG when transparency must survive and as
 * JPEG otherwise. A caller asks has_significant_alpha which of the two fits, then hands the
 * picture over by value to save_cache_image. That function checks the buffer against the stated
 * size, encodes the whole file in memory (for JPEG after blending onto white) and only then writes
 * it through an atomic file. Buffers are dropped as soon as they are used up, and failures come
 * back as text.
 */
#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <jpeglib.h>
#include <png.h>

#include "folv/io/atomic_file.hpp"
#include "folv/pdf/jpeg_errors.hpp"
#include "folvane/previews/cache_image.hpp"

namespace folvane {

namespace {

constexpr int kJpegQuality = 82;

// width × height × channels, or none when it does not fit a size_t.
std::optional<std::size_t> buffer_size(std::uint32_t width, std::uint32_t height, std::size_t channels) {
  const std::size_t limit = std::numeric_limits<std::size_t>::max();
  // Dividing the limit keeps the test itself from overflowing, and a zero height must be ruled out
  // before it can be a divisor.
  if (height != 0 && width > limit / height) return std::nullopt;
  const std::size_t pixels = std::size_t{width} * height;
  if (pixels > limit / channels) return std::nullopt;
  return pixels * channels;
}

std::expected<void, std::string> write_whole(const std::filesystem::path& path, std::string_view bytes) {
  auto file = folv::io::AtomicFile::create(path);
  if (!file) return std::unexpected(file.error().message());
  if (auto written = file->write(bytes); !written) return std::unexpected(written.error().message());
  if (auto committed = file->commit(); !committed) return std::unexpected(committed.error().message());
  return {};
}

std::expected<std::string, std::string> encode_png(const RgbaImage& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  // Written once into a buffer of the largest size the picture can take: asking
  // for the size first would compress it twice.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(png);
  std::string bytes(size, '\0');
  // On the way in `size` is the capacity of the buffer, on the way out the bytes used. A row
  // stride of 0 means rows packed without gaps, width × 4 bytes each.
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
    std::string message = png.message;
    png_image_free(&png);
    return std::unexpected(std::move(message));
  }
  bytes.resize(size);
  return bytes;
}

struct FreeBuffer {
  // jpeg_mem_dest allocates with malloc, so the buffer needs free, not delete.
  void operator()(unsigned char* buffer) const { std::free(buffer); }
};

std::expected<std::string, std::string> encode_jpeg(const std::vector<std::uint8_t>& rgb, std::uint32_t width,
                                                    std::uint32_t height) {
  // The JPEG header holds each side in 16 bits, and an empty picture cannot be coded: 65535 x 1
  // passes, 65536 x 1 does not.
  if (width == 0 || height == 0 || width > 65535 || height > 65535) {
    return std::unexpected(fmt::format("image of {} x {} pixels is outside the JPEG limit of 65535", width, height));
  }
  // Everything that must outlive a jump is set up before setjmp.
  jpeg_compress_struct info{};
  folv::pdf::JpegErrors errors{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  errors.install(info);
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return std::unexpected(std::string(errors.message));
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  // The standard tables scaled for the quality; every component sampled 1 × 1.
  jpeg_set_quality(&info, kJpegQuality, TRUE);
  // jpeg_set_defaults fills comp_info and halves the colour resolution, so the loop must follow
  // it; full sampling keeps the colour of thin lines and small text sharp.
  for (int c = 0; c < info.num_components; ++c) {
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = std::size_t{width} * 3;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + info.next_scanline * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // jpeg_destroy_compress leaves the output buffer to the caller. Owning it here frees it after
  // the copy, also when building the string throws.
  std::unique_ptr<unsigned char, FreeBuffer> owned(buffer);
  return std::string(reinterpret_cast<const char*>(buffer), size);
}

// c' = (c·a + 255·(255 − a)) / 255 for every whole pixel.
std::vector<std::uint8_t> flatten_onto_white(const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(rgba.size() / 4 * 3);
  for (std::size_t at = 0; at + 4 <= rgba.size(); at += 4) {
    const unsigned alpha = rgba[at + 3];
    for (int c = 0; c < 3; ++c) {
      // The division drops the fraction: a channel of 100 at alpha 128 gives (12800 + 32385) / 255
      // = 177. Alpha 255 keeps the channel, alpha 0 gives 255.
      rgb.push_back(static_cast<std::uint8_t>((rgba[at + c] * alpha + 255u * (255u - alpha)) / 255u));
    }
  }
  return rgb;
}

}  // namespace

// Says yes once more than one pixel in 200 has an alpha below 250, so a few soft edge pixels do
// not force a PNG. A 512 × 512 picture has 262144 pixels and a threshold of 1310, so the 1311th
// decides. Below 400 pixels the threshold is 1 and two such pixels are enough.
bool has_significant_alpha(std::span<const std::uint8_t> rgba) {
  const std::size_t pixels = rgba.size() / 4;
  if (pixels == 0) return false;
  const std::size_t threshold = std::max<std::size_t>(1, pixels / 200);
  std::size_t transparent = 0;
  for (std::size_t i = 0; i < pixels; ++i) {
    if (rgba[i * 4 + 3] < 250 && ++transparent > threshold) return true;
  }
  return false;
}

std::expected<void, std::string> save_cache_image(RgbaImage image, bool jpeg, const std::filesystem::path& path) {
  if (!jpeg) {
    const auto needed = buffer_size(image.width, image.height, 4);
    if (!needed || image.pixels.size() < *needed)
      return std::unexpected(std::string("Cannot build RGBA image from buffer"));
    auto bytes = encode_png(image);
    image = {};
    if (!bytes) return std::unexpected(fmt::format("Cannot save PNG cache image: {}", bytes.error()));
    if (auto written = write_whole(path, *bytes); !written) {
      return std::unexpected(fmt::format("Cannot save PNG cache image: {}", written.error()));
    }
    return {};
  }
  std::vector<std::uint8_t> rgb = flatten_onto_white(image.pixels);
  image.pixels = {};
  const auto needed = buffer_size(image.width, image.height, 3);
  // A short RGBA buffer shows up here as short RGB: 10 × 10 pixels need 300 bytes, which takes at
  // least 400 RGBA bytes.
  if (!needed || rgb.size() < *needed) return std::unexpected(std::string("Cannot build RGB image from buffer"));
  auto bytes = encode_jpeg(rgb, image.width, image.height);
  rgb = {};
  if (!bytes) return std::unexpected(fmt::format("Cannot encode JPEG cache image: {}", bytes.error()));
  if (auto written = write_whole(path, *bytes); !written) {
    return std::unexpected(fmt::format("Cannot create JPEG cache file: {}", written.error()));
  }
  return {};
}

}  // namespace folvane
