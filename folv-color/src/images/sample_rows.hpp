// Decoding an image's stored samples through its filters, JPEG data included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "folv/color/convert_error.hpp"
#include "folv/pdf/stream_decode.hpp"

namespace folv::color {

struct ImageGeometry {
  std::size_t width = 0;
  std::size_t height = 0;
  std::size_t components = 0;
  std::size_t bits_per_component = 0;
  std::size_t row_length = 0;  // bytes of one encoded row
};

// An image's plain samples, handed out a band of rows at a time. Data through the general
// filters is decoded whole at once; JPEG data is decoded as its rows are asked for, so no JPEG
// picture is held whole.
class SampleRows {
 public:
  struct State;
  explicit SampleRows(std::unique_ptr<State> state);
  SampleRows(SampleRows&&) noexcept;
  SampleRows& operator=(SampleRows&&) noexcept;
  ~SampleRows();

  // The next `count` rows of the geometry's row length, fewer at the end; valid until the
  // next call.
  std::expected<std::string_view, ConvertError> next_rows(std::size_t count);

 private:
  std::unique_ptr<State> state_;
};

// The samples through the filters, and for a final DCTDecode through the JPEG decoder (gray
// or RGB, one byte a sample). `allowance` bounds what the filters may produce; `data` must
// outlive the answer. Data shorter than the geometry's rows is refused. The decoded data
// counts against `budget` (none: unbounded) for as long as the answer lives.
std::expected<SampleRows, ConvertError> decode_image_data(std::string_view data,
                                                          const std::vector<pdf::FilterStep>& filters,
                                                          const ImageGeometry& geometry, std::uint64_t allowance,
                                                          std::shared_ptr<pdf::DecodeBudget> budget = {});

}  // namespace folv::color
