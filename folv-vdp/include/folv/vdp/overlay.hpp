// Overlay drawing: one merged field as a self-contained fragment of page content, a
// line of text in the built-in font or a barcode as filled rectangles, placed
// in the field's box in the coordinates of the sheet page.
#pragma once

#include <expected>
#include <string>

#include "folv/sheet/glyph_set.hpp"
#include "folv/vdp/bridge_error.hpp"
#include "folv/vdp/merge.hpp"

namespace folv::vdp {

// The largest overlay text size drawn, in points.
inline constexpr double kMaxOverlayTextSize = 10'000;

// A text: its colour checked (finite percentages 0..100) and written as CMYK, or as RGB
// when `rgb_output`; an empty text gives an empty fragment. Otherwise the text is
// aligned in its box on its unrotated line and turned about its origin; a quarter turn
// (90°, 180°, 270°) aligns it in the box turned with it, so that it stays in its box. It is set in the font
// resource MF1 and its glyphs added to `used_glyphs`. Sizes must be finite, positive
// and at most kMaxOverlayTextSize.
// A barcode: the box painted white (the quiet zone kept clear), then the matrix stretched
// over the box, turned by the field's quarter turns (its width up the box's height at one
// or three), one filled rectangle per run of dark cells, in solid black: CMYK
// 0 0 0 1, or RGB 0 0 0 when `rgb_output`. On failure `used_glyphs` is left as it was.
std::expected<std::string, VdpBridgeError> render_overlays(const MergedField& field, bool rgb_output,
                                                           sheet::GlyphSet& used_glyphs);

// What `render_overlays` would refuse of the field, without drawing it: a text's colour,
// size and characters. A barcode has nothing left to refuse once merged.
std::expected<void, VdpBridgeError> check_overlay(const MergedField& field);

}  // namespace folv::vdp
