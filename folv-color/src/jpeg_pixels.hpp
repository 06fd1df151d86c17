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

#include "jpeg_errors.hpp"

namespace folv::color {

class JpegRows {
 public:
  // Reads the header and starts decoding `data`, which must outlive the reader: gray samples
  // for a one-component JPEG, else RGB. The decoder's message on failure.
  static std::expected<std::unique_ptr<JpegRows>, std::string> open(std::string_view data);
  ~JpegRows();
  JpegRows(const JpegRows&) = delete;
  JpegRows& operator=(const JpegRows&) = delete;

  std::size_t row_length() const;
  // The next `count` rows, fewer at the end of the picture, in place of `out`'s bytes.
  std::expected<void, std::string> read(std::size_t count, std::string& out);

 private:
  JpegRows() = default;

  jpeg_decompress_struct info_{};
  JpegErrors errors_{};
};

}  // namespace folv::color
