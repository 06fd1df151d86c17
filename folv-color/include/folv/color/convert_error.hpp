// The error of every step of the colour conversion of a source PDF, and its fixed texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "folv/pdf/stream_decode.hpp"

namespace folv::color {

class ConvertError {
 public:
  enum class Kind : std::uint8_t {
    // The source breaks a rule of the format, or a structure the conversion relies on is
    // missing or inconsistent.
    Malformed,
    // A valid construct the conversion does not handle.
    Unsupported,
    // The colour mapper failed, or answered something that cannot be used.
    Mapper,
  };

  static ConvertError malformed(std::string text) { return {Kind::Malformed, std::move(text)}; }
  static ConvertError unsupported(std::string text) { return {Kind::Unsupported, std::move(text)}; }
  static ConvertError mapper(std::string text) { return {Kind::Mapper, std::move(text)}; }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  // "malformed: {}", "unsupported: {}", "colour mapper: {}".
  std::string message() const;

  friend bool operator==(const ConvertError&, const ConvertError&) = default;

 private:
  ConvertError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  friend ConvertError with_context(ConvertError error, std::string_view context);

  Kind kind_;
  std::string text_;
};

// The same kind with the text "{context}: {text}": contexts nest outermost first.
ConvertError with_context(ConvertError error, std::string_view context);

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
