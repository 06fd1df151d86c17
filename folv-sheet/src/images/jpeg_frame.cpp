#include "images/jpeg_frame.hpp"

#include <csetjmp>

#include <jpeglib.h>

#include "folv/pdf/jpeg_errors.hpp"

namespace folv::sheet {
namespace {

// Nothing with a destructor lives in this frame, so the long jump skips none.
bool read_header(jpeg_decompress_struct& info, pdf::JpegErrors& errors, std::string_view data) {
  if (setjmp(errors.jump) != 0) return false;
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  return true;
}

}  // namespace

std::optional<JpegFrame> passthrough_frame(std::string_view data) {
  jpeg_decompress_struct info{};
  pdf::JpegErrors errors{};
  errors.install(info);
  jpeg_create_decompress(&info);
  const bool read = read_header(info, errors, data);
  const JpegFrame frame{info.image_width, info.image_height, info.num_components};
  // Baseline and extended Huffman-coded frames of grey or YCbCr (or RGB) pass through.
  const bool plain = read && !info.progressive_mode && !info.arith_code &&
                     (frame.components == 1 || frame.components == 3) && info.jpeg_color_space != JCS_UNKNOWN;
  jpeg_destroy_decompress(&info);
  if (!plain) return std::nullopt;
  return frame;
}

}  // namespace folv::sheet
