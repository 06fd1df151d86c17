// A JPEG decoder that hands out its rows in order, as 8-bit samples.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <jpeglib.h>

#include "folv/pdf/jpeg_errors.hpp"

namespace folv::color {

class JpegRows {
 public:
  // What the frame header says, as the decoder reads it (skipping what it skips).
  struct Frame {
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t components = 0;
  };

  // Reads the header of `data`, which must outlive the reader. The decoder's message on
  // failure.
  static std::expected<std::unique_ptr<JpegRows>, std::string> open(std::string_view data);
  Frame frame() const;
  // Starts decoding: gray samples for a one-component JPEG, else RGB.
  std::expected<void, std::string> start();
  ~JpegRows();
  JpegRows(const JpegRows&) = delete;
  JpegRows& operator=(const JpegRows&) = delete;

  std::size_t row_length() const;
  // The next `count` rows, fewer at the end of the picture, in place of `out`'s bytes.
  std::expected<void, std::string> read(std::size_t count, std::string& out);

 private:
  JpegRows() = default;

  jpeg_decompress_struct info_{};
  pdf::JpegErrors errors_{};
};

}  // namespace folv::color
