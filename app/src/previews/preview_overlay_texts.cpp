/*
 * Turns the text fields of a merged record into overlay texts for a preview, skipping fields of
 * other kinds. Positions and sizes are narrowed from double to float and CMYK percentages become
 * RGB. The first text with an ink outside 0 to 100 makes the whole call fail.
 */
#include "folvane/previews/preview_overlay_texts.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "folv/vdp/bridge_error.hpp"

namespace folvane {

namespace core = folv::core;
namespace vdp = folv::vdp;
using folv::render::OverlayText;

namespace {

// The nearest float; beyond the float range the infinity of that sign.
float to_float(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // The range is tested first because casting a double beyond float's range is undefined
  // behaviour; NaN fails both comparisons and is cast as it is.
  if (value > kMax) return std::numeric_limits<float>::infinity();
  if (value < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

bool is_percent(double value) { return std::isfinite(value) && value >= 0 && value <= 100; }

std::uint8_t channel(double ink, double black) {
  // Ink and black each darken the channel: ink 50 and black 20 give 0.5 * 0.8 * 255 = 102.
  return static_cast<std::uint8_t>(std::clamp(std::round((1 - ink / 100) * (1 - black / 100) * 255), 0.0, 255.0));
}

float align_factor(core::HorizontalAlign align) {
  switch (align) {
    case core::HorizontalAlign::Left: return 0.0f;
    case core::HorizontalAlign::Center: return 0.5f;
    case core::HorizontalAlign::Right: return 1.0f;
  }
  // Reached only by a value outside the enumerators, which is treated as left.
  return 0.0f;
}

}  // namespace

std::expected<std::vector<OverlayText>, std::string> overlay_texts_for_preview(vdp::MergedRecord merged) {
  std::vector<OverlayText> texts;
  for (vdp::MergedField& field : merged) {
    auto* text = std::get_if<vdp::merged_field::Text>(&field);
    if (text == nullptr) continue;
    const auto& [c, m, y, k] = text->font.color_cmyk;
    if (!std::ranges::all_of(text->font.color_cmyk, is_percent)) {
      return std::unexpected(vdp::VdpBridgeError(vdp::VdpBridgeError::OverlayColour{text->font.color_cmyk}).message());
    }
    texts.push_back(OverlayText{.text = std::move(text->text),
                                .x_pt = to_float(text->rect_pt.x),
                                .y_pt = to_float(text->rect_pt.y),
                                .width_pt = to_float(text->rect_pt.w),
                                .size_pt = to_float(text->font.size_pt),
                                .rgba = {channel(c, k), channel(m, k), channel(y, k), 255},
                                .align = align_factor(text->align.horizontal)});
  }
  return texts;
}

}  // namespace folvane
