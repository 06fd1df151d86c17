/*
 * Decodes a whole JPEG in memory into one string of packed 8-bit rows, grey or RGB. A libjpeg
 * error formats its text into the shared error manager and jumps back into the decoding function,
 * which reports failure; the caller then frees the decoder and returns that text.
 */
#include "jpeg_pixels.hpp"

#include <csetjmp>
#include <cstdio>
#include <memory>

#include <jpeglib.h>

namespace folv::color {
namespace {

// `base` has to stay the first member: the error handler gets a pointer to it and casts that to
// the whole struct.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg does not expect this handler to return, hence the jump.
[[noreturn]] void error_exit(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Keeps libjpeg's warnings off stderr, where its default handler prints them.
void ignore_message(j_common_ptr) {}

// Runs the decoder into `out`; false with the message in `errors` on failure. Nothing with a
// destructor lives in this frame, so the long jump skips none.
bool run_decoder(jpeg_decompress_struct& info, ErrorManager& errors, std::string_view data, std::string& out) {
  if (setjmp(errors.jump) != 0) return false;
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&info);
  // A picture 100 pixels wide takes 300 bytes a row in RGB and 100 in grey, with no padding
  // between rows.
  const std::size_t row = std::size_t{info.output_width} * static_cast<std::size_t>(info.output_components);
  out.resize(row * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW line = reinterpret_cast<JSAMPROW>(out.data() + row * info.output_scanline);
    jpeg_read_scanlines(&info, &line, 1);
  }
  jpeg_finish_decompress(&info);
  return true;
}

}  // namespace

std::expected<std::string, std::string> decode_jpeg_pixels(std::string_view data) {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = error_exit;
  errors.base.output_message = ignore_message;
  std::string out;
  const bool decoded = run_decoder(info, errors, data, out);
  // Runs after success and failure alike; the zeroed struct makes it harmless even if creation
  // failed.
  jpeg_destroy_decompress(&info);
  if (!decoded) return std::unexpected(std::string(errors.message));
  return out;
}

}  // namespace folv::color
