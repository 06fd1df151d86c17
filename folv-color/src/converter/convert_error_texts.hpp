// Conversion errors made from stream-decoding failures, and the fixed texts several steps share.
#pragma once

#include <string_view>

#include "folv/color/convert_error.hpp"
#include "folv/pdf/stream_decode.hpp"

namespace folv::color {

ConvertError malformed_error(std::string_view text);
// A stream-decoding failure of either kind as Malformed with the decoder's own text.
ConvertError stream_decode_failure(const pdf::StreamDecodeError& error);
// A stream-decoding failure under its own kind (Malformed or Unsupported) and text.
ConvertError stream_decode_error(const pdf::StreamDecodeError& error);

// Malformed "image has no /BitsPerComponent".
ConvertError missing_bits_per_component_error();
// Malformed "shading without /Function".
ConvertError shading_without_function_error();

}  // namespace folv::color
