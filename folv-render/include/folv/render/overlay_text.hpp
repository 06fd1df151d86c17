// Single-line texts drawn in the built-in font straight into a rendered RGBA picture:
// no shaping, no line breaks, no rotation.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "folv/render/render_error.hpp"

namespace folv::render {

// The largest font size a text may ask for.
inline constexpr float kMaxOverlayTextSizePt = 10'000;

struct OverlayText {
  std::string text;  // UTF-8
  // Top-left corner of the text's box, in points from the picture's top-left, y down.
  float x_pt = 0;
  float y_pt = 0;
  float width_pt = 0;  // only used to align the text horizontally
  // The distance from the font's ascender line to its descender line.
  float size_pt = 0;
  std::array<std::uint8_t, 4> rgba{};  // straight alpha
  // 0 puts the text against the box's left edge, 0.5 centres it, 1 puts it against
  // the right edge; a text wider than its box starts at the left edge.
  float align = 0;
};

// Draws `texts` in order into `pixels`, a `width` x `height` RGBA picture rendered at
// `dpi`; glyphs are clipped to the picture. Every text is checked before anything is
// drawn, and a failure leaves the picture untouched (RenderError Other):
// "overlay bitmap has {} bytes, {}x{} RGBA needs {}",
// "overlay resolution {} dpi is above {}",
// "overlay text size {} must be finite, positive and at most 10000 pt",
// "overlay font cannot be parsed: {}",
// "overlay font has no glyph for U+{:04X} '{}'" (white space needs none).
// Empty texts are skipped unchecked.
std::expected<void, RenderError> rasterize_overlay_text(std::span<std::uint8_t> pixels, std::uint32_t width,
                                                        std::uint32_t height, std::uint32_t dpi,
                                                        const std::vector<OverlayText>& texts);

}  // namespace folv::render
