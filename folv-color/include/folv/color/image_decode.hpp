// Decoding an image's stored samples through its filters, JPEG data included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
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

// The plain samples: through the filters, and for a final DCTDecode through the JPEG decoder
// (width × height × components bytes). `allowance` bounds what the filters may produce.
std::expected<std::string, ConvertError> decode_image_data(std::string_view data,
                                                           const std::vector<pdf::FilterStep>& filters,
                                                           const ImageGeometry& geometry, std::uint64_t allowance);

}  // namespace folv::color
