// The error of every step of the colour conversion of a source PDF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace folv::color
