// SVG drawings as one-page PDF documents, as vector content or as a 300 dpi image.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "folv/core/input.hpp"
#include "folv/sheet/svg/svg_error.hpp"
#include "folv/sheet/svg/svg_load.hpp"

namespace folv::sheet {

// Straight (not premultiplied) RGBA, rows top first.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string pixels;
};

// What becomes of the raster road's transparency: kept as a soft mask, or the picture
// composed onto white (PDF/X-1a allows no transparency).
enum class SvgAlpha : std::uint8_t { Keep, OntoWhite };

// The raster embed mode's resolution, and the most pixels it draws.
inline constexpr double kSvgRasterDpi = 300;
inline constexpr double kSvgMaxRasterPixels = 256'000'000;

// The bytes of a one-page PDF whose page measures the SVG's size in points.
std::expected<std::string, SvgError> svg_to_pdf(const LoadedSvg& svg, core::SvgEmbedMode mode,
                                                SvgAlpha alpha = SvgAlpha::Keep);

// Whether the vector road would set text of the drawing under a non-uniform scale, which
// the SVG library's PDF output spaces wrongly, or cannot tell: the total transform that
// reaches each text, whatever set it, read from the converted page. Such a drawing is
// printed on the raster road. Converts the drawing when it has text; fails as the vector
// road's conversion fails.
std::expected<bool, SvgError> stretched_text_of(const LoadedSvg& svg);

// Draws the document once on a canvas of at most 64 pixels a side: what the renderer
// refuses to draw (a transform that cannot be inverted, among others) fails here as it
// would in every export, with the variant Drawing.
std::expected<void, SvgError> check_svg_draws(const LoadedSvg& svg);

// The drawing stretched onto a `width` × `height` canvas.
std::expected<RgbaImage, SvgError> render_svg_pixmap(const LoadedSvg& svg, std::uint32_t width, std::uint32_t height);

}  // namespace folv::sheet
