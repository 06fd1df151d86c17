#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "images/image_decoders.hpp"
#include "images/jpeg_errors.hpp"

namespace folv::sheet {
namespace {

// CMYK and YCCK arrive as CMYK; Adobe's files store the inks inverted.
void cmyk_row_to_rgb(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width, bool inverted) {
  for (std::uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
    const unsigned k = inverted ? in[3] : 255u - in[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned ink = inverted ? in[c] : 255u - in[c];
      out[c] = static_cast<std::uint8_t>(ink * k / 255);
    }
  }
}

}  // namespace

std::expected<DecodedImage, std::string> decode_jpeg(std::string_view data) {
  // Everything that must outlive a jump is set up before setjmp.
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  DecodedImage image;
  std::string cmyk_row;
  errors.install(info);
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return std::unexpected(std::string(errors.message));
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  jpeg_read_header(&info, TRUE);
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
  info.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
  auto allocated = allocate_image(info.image_width, info.image_height, !grey, false);
  if (!allocated) {
    jpeg_destroy_decompress(&info);
    return allocated;
  }
  image = std::move(*allocated);
  if (cmyk) cmyk_row.resize(static_cast<std::size_t>(image.width) * 4);
  jpeg_start_decompress(&info);
  const std::size_t stride = static_cast<std::size_t>(image.width) * image.channels();
  while (info.output_scanline < info.output_height) {
    auto* out = reinterpret_cast<std::uint8_t*>(image.samples.data()) + info.output_scanline * stride;
    JSAMPROW row = cmyk ? reinterpret_cast<JSAMPROW>(cmyk_row.data()) : out;
    jpeg_read_scanlines(&info, &row, 1);
    if (cmyk) cmyk_row_to_rgb(row, out, image.width, info.saw_Adobe_marker);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return image;
}

}  // namespace folv::sheet
