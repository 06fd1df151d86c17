// Rows of 8-bit samples filtered as a PNG encoder filters them, the data of a Flate stream
// under /Predictor 15: each row leads with its filter type (None, Sub, Up, Average or Paeth),
// the one whose output has the smallest sum of absolute values taken as signed bytes, which
// is the one that usually deflates smallest.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace folv::pdf {

// Appends to `out` the filtered form of `rows`, whole rows of `row_bytes` bytes of pixels of
// `pixel_bytes` bytes; `prior` is the row before the first (empty for an image's first row,
// which has none above it).
void filter_rows(std::string_view rows, std::string_view prior, std::size_t row_bytes, std::size_t pixel_bytes,
                 std::string& out);

}  // namespace folv::pdf
