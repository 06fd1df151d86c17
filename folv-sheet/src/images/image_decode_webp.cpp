/*
 * Decodes a WebP file held in memory into 8-bit RGB or RGBA samples: the header gives the size and
 * whether there is alpha, allocate_image makes the buffer or refuses the size, and libwebp then
 * writes the pixels straight into that buffer.
 */
#include <webp/decode.h>

#include "images/image_decoders.hpp"

namespace folv::sheet {

std::expected<DecodedImage, std::string> decode_webp(std::string_view data) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes, data.size(), &features) != VP8_STATUS_OK) {
    return std::unexpected(std::string("not a WebP image"));
  }
  const bool alpha = features.has_alpha != 0;
  auto decoded = allocate_image(static_cast<std::uint64_t>(features.width), static_cast<std::uint64_t>(features.height),
                                ImageColors::Rgb, alpha);
  if (!decoded) return decoded;
  auto* out = reinterpret_cast<std::uint8_t*>(decoded->samples.data());
  // Rows follow one another without padding: 10 pixels of RGBA make a stride of 40 bytes.
  const int stride = features.width * decoded->channels();
  const auto* done = alpha ? WebPDecodeRGBAInto(bytes, data.size(), out, decoded->samples.size(), stride)
                           : WebPDecodeRGBInto(bytes, data.size(), out, decoded->samples.size(), stride);
  if (done == nullptr) return std::unexpected(std::string("the WebP data do not decode"));
  return decoded;
}

}  // namespace folv::sheet
