/*
 * Builds conversion errors and their text. The kind and the text stay apart until message() joins
 * them, so contexts added on the way up land between the kind's prefix and the original text.
 */
#include "folv/color/convert_error.hpp"

#include <utility>

#include <fmt/format.h>

#include "converter/convert_error_texts.hpp"

namespace folv::color {

std::string ConvertError::message() const {
  switch (kind_) {
    case Kind::Malformed: return "malformed: " + text_;
    case Kind::Unsupported: return "unsupported: " + text_;
    case Kind::Mapper: return "colour mapper: " + text_;
  }
  std::unreachable();
}

ConvertError with_context(ConvertError error, std::string_view context) {
  // The newest context goes in front: a malformed error with text "x", given "object 12 0" and
  // then "page /Resources", reads "malformed: page /Resources: object 12 0: x".
  error.text_ = fmt::format("{}: {}", context, error.text_);
  return error;
}

ConvertError malformed_error(std::string_view text) { return ConvertError::malformed(std::string(text)); }

ConvertError stream_decode_failure(const pdf::StreamDecodeError& error) {
  return ConvertError::malformed(error.text());
}

ConvertError stream_decode_error(const pdf::StreamDecodeError& error) {
  return error.kind() == pdf::StreamDecodeError::Kind::Unsupported ? ConvertError::unsupported(error.text())
                                                                   : ConvertError::malformed(error.text());
}

ConvertError missing_bits_per_component_error() { return ConvertError::malformed("image has no /BitsPerComponent"); }

ConvertError shading_without_function_error() { return ConvertError::malformed("shading without /Function"); }

}  // namespace folv::color
