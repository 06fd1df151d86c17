/*
 * Decodes an image file into 8-bit RGBA, and separately reads just the dimensions of a stored
 * cache image. Decoding picks the format from the first bytes, or from the extension if they do
 * not tell, then hands the path to the sheet decoder and converts its samples. The size reader
 * goes by the extension alone and parses the PNG or JPEG header itself, so no pixels are decoded.
 * Failures come back as text, and the public functions put their own context in front.
 */
#include <cerrno>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "folv/sheet/images/image_decode.hpp"
#include "folvane/files/path_text.hpp"
#include "folvane/previews/cache_image.hpp"

namespace folvane {

namespace fs = std::filesystem;
namespace sheet = folv::sheet;

namespace {

// Longer than the signatures of the formats concerned; WebP's ends at byte 12.
constexpr std::size_t kSniffBytes = 16;

// Grey copied to R, G and B; CMYK shown as its inks take the light away from white (each of
// C, M and Y with K), as a plain device conversion shows it; a missing alpha becomes 255.
RgbaImage to_rgba(const sheet::DecodedImage& decoded) {
  // Expects interleaved 8-bit samples, width × height × channels of them, with alpha last in each
  // pixel; the length is not checked here.
  RgbaImage image{decoded.width, decoded.height, {}};
  // Widened before multiplying, since a 32-bit product would overflow for 70000 × 70000 pixels.
  const std::size_t pixels = std::size_t{decoded.width} * decoded.height;
  const int channels = decoded.channels();
  image.pixels.resize(pixels * 4);
  const auto* in = reinterpret_cast<const std::uint8_t*>(decoded.samples.data());
  std::uint8_t* out = image.pixels.data();
  for (std::size_t i = 0; i < pixels; ++i, in += channels, out += 4) {
    switch (decoded.colors) {
      case sheet::ImageColors::Grey: out[0] = out[1] = out[2] = in[0]; break;
      case sheet::ImageColors::Rgb: out[0] = in[0], out[1] = in[1], out[2] = in[2]; break;
      case sheet::ImageColors::Cmyk:
        // With C = 100 and K = 55 this is 155 × 200 / 255 = 121, rounded down. The largest result
        // is 255, so the cast loses nothing.
        for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>((255u - in[c]) * (255u - in[3]) / 255);
        break;
    }
    out[3] = decoded.alpha ? in[channels - 1] : 255;
  }
  return image;
}

// `count` may be at most 4, or the first bytes are shifted out. The bytes 01 2C give 300.
std::uint32_t big_endian(const unsigned char* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

std::expected<ImageSize, std::string> png_size(std::istream& in) {
  // Signature 8 bytes, chunk length 4, chunk type 4, then width at 16 and height at 20.
  unsigned char header[24];
  if (!in.read(reinterpret_cast<char*>(header), sizeof header))
    return std::unexpected(std::string("PNG header is truncated"));
  if (std::memcmp(header, "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp(header + 12, "IHDR", 4) != 0) {
    return std::unexpected(std::string("not a PNG file"));
  }
  return ImageSize{big_endian(header + 16, 4), big_endian(header + 20, 4)};
}

// Walks the markers up to the first start-of-frame segment.
std::expected<ImageSize, std::string> jpeg_size(std::istream& in) {
  unsigned char marker[2];
  if (!in.read(reinterpret_cast<char*>(marker), 2) || marker[0] != 0xFF || marker[1] != 0xD8) {
    return std::unexpected(std::string("not a JPEG file"));
  }
  for (;;) {
    int byte = in.get();
    while (byte == 0xFF) byte = in.get();  // fill bytes before a marker code
    if (byte == EOF) break;
    const int code = byte;
    unsigned char length_bytes[2];
    if (!in.read(reinterpret_cast<char*>(length_bytes), 2)) break;
    const std::uint32_t length = big_endian(length_bytes, 2);
    // The length includes its own two bytes; a smaller value would make the unsigned subtraction
    // below wrap round.
    if (length < 2) break;
    // C4, C8 and CC lie in the start-of-frame range but are not frame headers.
    const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
    if (frame) {
      unsigned char sof[5];
      if (!in.read(reinterpret_cast<char*>(sof), 5)) break;
      // The frame stores one precision byte, then height before width: 08 02 58 03 20 is 800 wide
      // and 600 high.
      return ImageSize{big_endian(sof + 3, 2), big_endian(sof + 1, 2)};
    }
    in.seekg(length - 2, std::ios::cur);
    // The marker that follows a segment starts with 0xFF.
    if (in.peek() != 0xFF) break;
  }
  return std::unexpected(std::string("no JPEG frame header found"));
}

}  // namespace

std::expected<RgbaImage, std::string> decode_image_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("Cannot open image {}: {}", path_text(path), std::strerror(errno)));
  std::string head(kSniffBytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  if (in.bad()) {
    return std::unexpected(fmt::format("Cannot detect image format for {}: {}", path_text(path), std::strerror(errno)));
  }
  // A file shorter than 16 bytes is no error here; the unread zero bytes are cut off before
  // detection.
  head.resize(static_cast<std::size_t>(in.gcount()));
  in.close();
  auto format = sheet::image_format_of_content(head);
  // Content goes first, so a file with the wrong extension is still decoded by what it holds.
  if (!format) format = sheet::image_format_of_extension(path);
  if (!format) {
    return std::unexpected(
        fmt::format("Cannot decode image {}: the image format could not be determined", path_text(path)));
  }
  auto decoded = sheet::decode_image_as(path, *format);
  if (!decoded) return std::unexpected(fmt::format("Cannot decode image {}: {}", path_text(path), decoded.error()));
  return to_rgba(*decoded);
}

std::expected<ImageSize, std::string> stored_image_size(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("Cannot open cached preview: {}", std::strerror(errno)));
  // The comparison is exact, and everything other than ".png" is read as JPEG.
  auto size = path.extension() == ".png" ? png_size(in) : jpeg_size(in);
  if (!size) return std::unexpected(fmt::format("Cannot read dimensions: {}", size.error()));
  return size;
}

}  // namespace folvane
