/*
 * Wraps libjpeg as a reader that yields rows in order. The calls run in a fixed order: open reads
 * the header, frame can then be checked, start picks the output colours and begins decoding, and
 * read hands out rows. Failures in the helpers jump back to them and come out as the message held
 * in errors_.
 */
#include "images/jpeg_pixels.hpp"

#include <algorithm>

namespace folv::color {
namespace {

// The libjpeg calls, each under its own jump target; nothing with a destructor lives in these
// frames, so a long jump skips none.
template <class Errors>
bool read_header(jpeg_decompress_struct& info, Errors& errors, std::string_view data) {
  // setjmp answers 0 when set and nonzero after a jump. Each helper sets its own target, because
  // jumping into a function that has already returned is undefined behaviour.
  if (setjmp(errors.jump) != 0) return false;
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  return true;
}

template <class Errors>
bool start_decompress(jpeg_decompress_struct& info, Errors& errors) {
  if (setjmp(errors.jump) != 0) return false;
  // This must sit between the two libjpeg steps: jpeg_read_header sets a default output colour
  // space, and jpeg_start_decompress fixes the conversion.
  info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&info);
  return true;
}

template <class Errors>
bool read_rows(jpeg_decompress_struct& info, Errors& errors, unsigned char* out, std::size_t row_length,
               std::size_t count) {
  if (setjmp(errors.jump) != 0) return false;
  for (std::size_t i = 0; i < count; ++i) {
    JSAMPROW line = out + i * row_length;
    jpeg_read_scanlines(&info, &line, 1);
  }
  return true;
}

}  // namespace

std::expected<std::unique_ptr<JpegRows>, std::string> JpegRows::open(std::string_view data) {
  std::unique_ptr<JpegRows> rows(new JpegRows());
  rows->errors_.install(rows->info_);
  // Created before any jump, so that the destructor always has a decompressor to destroy.
  jpeg_create_decompress(&rows->info_);
  if (!read_header(rows->info_, rows->errors_, data)) return std::unexpected(std::string(rows->errors_.message));
  return rows;
}

JpegRows::Frame JpegRows::frame() const {
  return {info_.image_width, info_.image_height, static_cast<std::size_t>(info_.num_components)};
}

std::expected<void, std::string> JpegRows::start() {
  if (!start_decompress(info_, errors_)) return std::unexpected(std::string(errors_.message));
  return {};
}

JpegRows::~JpegRows() { jpeg_destroy_decompress(&info_); }

std::size_t JpegRows::row_length() const {
  return std::size_t{info_.output_width} * static_cast<std::size_t>(info_.output_components);
}

std::expected<void, std::string> JpegRows::read(std::size_t count, std::string& out) {
  // For a picture of 100 rows, asking for 64 gives 64, then 36, then an empty string. The output
  // fields are set by start, which therefore has to come first.
  const std::size_t rows = std::min<std::size_t>(count, info_.output_height - info_.output_scanline);
  out.resize(rows * row_length());
  if (!read_rows(info_, errors_, reinterpret_cast<unsigned char*>(out.data()), row_length(), rows)) {
    return std::unexpected(std::string(errors_.message));
  }
  return {};
}

}  // namespace folv::color
