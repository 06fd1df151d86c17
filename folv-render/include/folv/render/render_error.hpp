// The error of a page render.
#pragma once

#include <cstdint>
#include <string>

namespace folv::render {

// Carries a kind together with the data that kind needs. The constructor is private, so errors are
// made through the named factories, and the accessors do not check the kind: callers look at
// kind() first.
class RenderError {
 public:
  enum class Kind { PageOutOfRange, RenderSize, CannotOpen, Other };

  static RenderError page_out_of_range() { return RenderError(Kind::PageOutOfRange); }
  static RenderError render_size(std::uint32_t width, std::uint32_t height);
  static RenderError cannot_open(std::string path, std::string error);
  static RenderError other(std::string text);

  Kind kind() const { return kind_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // CannotOpen: the path; Other: the text.
  const std::string& text() const { return text_; }
  // CannotOpen: the underlying failure.
  const std::string& error() const { return error_; }

  std::string message() const;

 private:
  explicit RenderError(Kind kind) : kind_(kind) {}

  Kind kind_;
  // Sizes stay 0 and texts empty unless a factory sets them, as after page_out_of_range.
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::string text_;
  std::string error_;
};

}  // namespace folv::render
