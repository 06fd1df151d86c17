#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "images/image_decoders.hpp"
#include "folv/pdf/jpeg_errors.hpp"

namespace folv::sheet {
namespace {

// Adobe's CMYK and YCCK files store the inks inverted (255 no ink); others store them as they are.
void invert_row(std::uint8_t* row, std::size_t samples) {
  for (std::size_t i = 0; i < samples; ++i) row[i] = static_cast<std::uint8_t>(255 - row[i]);
}

}  // namespace

std::expected<DecodedImage, std::string> decode_jpeg(std::string_view data) {
  // Everything that must outlive a jump is set up before setjmp.
  jpeg_decompress_struct info{};
  pdf::JpegErrors errors{};
  DecodedImage image;
  errors.install(info);
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return std::unexpected(std::string(errors.message));
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  jpeg_read_header(&info, TRUE);
  // CMYK and YCCK arrive as CMYK.
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
  info.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
  const ImageColors colors = cmyk ? ImageColors::Cmyk : grey ? ImageColors::Grey : ImageColors::Rgb;
  auto allocated = allocate_image(info.image_width, info.image_height, colors, false);
  if (!allocated) {
    jpeg_destroy_decompress(&info);
    return allocated;
  }
  image = std::move(*allocated);
  jpeg_start_decompress(&info);
  const std::size_t stride = static_cast<std::size_t>(image.width) * image.channels();
  while (info.output_scanline < info.output_height) {
    auto* out = reinterpret_cast<std::uint8_t*>(image.samples.data()) + info.output_scanline * stride;
    JSAMPROW row = out;
    jpeg_read_scanlines(&info, &row, 1);
    if (cmyk && info.saw_Adobe_marker) invert_row(out, stride);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return image;
}

}  // namespace folv::sheet
