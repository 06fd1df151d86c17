/*
 * Builds render errors through one factory per kind and words their messages, quoting the limits
 * that pixel_size enforces.
 */
#include "folv/render/render_error.hpp"

#include <utility>

#include <fmt/format.h>

#include "pixel_size.hpp"

namespace folv::render {

RenderError RenderError::render_size(std::uint32_t width, std::uint32_t height) {
  RenderError error(Kind::RenderSize);
  error.width_ = width;
  error.height_ = height;
  return error;
}

// Here text_ holds the path and error_ the cause; for Other, text_ is the whole message.
RenderError RenderError::cannot_open(std::string path, std::string error_text) {
  RenderError error(Kind::CannotOpen);
  error.text_ = std::move(path);
  error.error_ = std::move(error_text);
  return error;
}

RenderError RenderError::other(std::string text) {
  RenderError error(Kind::Other);
  error.text_ = std::move(text);
  return error;
}

std::string RenderError::message() const {
  switch (kind_) {
    case Kind::PageOutOfRange: return "page is outside the document (pages are 1-based)";
    case Kind::RenderSize:
      return fmt::format("render size {}x{} px is outside the supported range (dpi 1..={}, at most {} px)", width_,
                         height_, kMaxDpi, kMaxPixels);
    case Kind::CannotOpen: return fmt::format("cannot open {}: {}", text_, error_);
    case Kind::Other: return text_;
  }
  // Reaching this is undefined behaviour, so a new Kind needs its own case above.
  std::unreachable();
}

}  // namespace folv::render
