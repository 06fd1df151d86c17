/*
 * Turns a failure with an SVG input into one sentence for the user, led by the file's path and,
 * where there is a remedy, ending with it. The kind picks the wording, and the detail text fills
 * the gap in it. A drawing without a usable size is the exception: it carries two numbers instead
 * of a detail.
 */
#include "folv/sheet/svg/svg_error.hpp"

#include <utility>

#include <fmt/format.h>

#include "folv/core/text.hpp"

namespace folv::sheet {

SvgError SvgError::no_usable_size(std::filesystem::path path, float width, float height) {
  // The detail stays empty because message() builds this kind's text from width_ and height_.
  SvgError error(Kind::NoUsableSize, std::move(path), {});
  error.width_ = width;
  error.height_ = height;
  return error;
}

std::string SvgError::message() const {
  const std::string path = path_.string();
  switch (kind_) {
    case Kind::Read: return fmt::format("cannot read SVG {}: {}", path, detail_);
    case Kind::Parse: return fmt::format("cannot parse SVG {}: {}", path, detail_);
    case Kind::NoUsableSize:
      return fmt::format("SVG {} has no usable size ({} x {})", path, core::text::display(width_),
                         core::text::display(height_));
    case Kind::FontFamily: return fmt::format("SVG {}: font family \"{}\" is not available", path, detail_);
    case Kind::ExternalImage:
      return fmt::format(
          "SVG {}: external image \"{}\" was not found next to the SVG (inputs are self-contained; embed images as "
          "data: URIs)",
          path, detail_);
    case Kind::VectorConversion: return fmt::format("SVG {}: vector conversion failed: {}", path, detail_);
    case Kind::SpreadMethod:
      return fmt::format(
          "SVG {}: a gradient uses spreadMethod=\"{}\", which vector preserve cannot render; switch this input to the "
          "300 dpi raster embed mode",
          path, detail_);
    case Kind::Rasterization: return fmt::format("SVG {}: rasterization failed: {}", path, detail_);
    case Kind::PdfAssembly: return fmt::format("SVG {}: PDF assembly failed: {}", path, detail_);
    case Kind::NoFontForCharacters:
      return fmt::format("SVG {}: no font of this machine has a glyph for {}; install a font that has them", path,
                         detail_);
    case Kind::Drawing:
      return fmt::format("SVG {}: the drawing cannot be drawn, so no export could print it: {}", path, detail_);
    // Only the path is put before the detail, so the detail has to explain the failure by itself.
    case Kind::Renderer: return fmt::format("SVG {}: {}", path, detail_);
  }
  // Getting here is undefined behaviour, so a new Kind needs its own returning case above.
  std::unreachable();
}

}  // namespace folv::sheet
