// The overlay texts of a data-merge record preview: the merged record's texts as draw
// specifications for the rendered page, their print colour turned into a screen colour.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "folv/render/overlay_text.hpp"
#include "folv/vdp/merge.hpp"

namespace folvane {

// One OverlayText per merged text, in order; barcodes are dropped. The box's x and y
// are taken as the picture's top-left coordinates; colours are converted without a
// profile (R = (1 − c) × (1 − k) × 255, halves away from zero). The first text whose
// colour is not four finite percentages 0..100 fails the call with the overlay colour
// error's text.
std::expected<std::vector<folv::render::OverlayText>, std::string> overlay_texts_for_preview(
    folv::vdp::MergedRecord merged);

}  // namespace folvane
