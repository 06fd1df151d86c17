// The automatic bleed fill: the placed page drawn again, clipped to strips
// outside its trim area, to supply bleed that the page does not bring.
#pragma once

#include <string_view>
#include <vector>

#include "folv/core/bleed.hpp"
#include "folv/plan/plan.hpp"
#include "folv/sheet/writer/writer_utils.hpp"

namespace folv::sheet {

// q, the clip rectangle, W n, the matrix cm, /name Do, Q.
void draw_cell_content(std::string_view form_name, std::vector<ContentOp>& ops, const core::Rect& clip,
                       const plan::Transform& matrix);

// Draws of the cell's form around its trim rectangle, out to its effective bleed: one
// enlarged copy, or mirrored or stretched strips on the sides where the cell needs bleed,
// each as wide as the bleed the page does not bring and reaching the page's own bleed,
// then the corner squares between them, mirrored or stretched across both sides.
void append_bleed_fill(std::string_view form_name, const plan::PlacedCell& cell, core::AutoBleed mode,
                       std::vector<ContentOp>& ops);

}  // namespace folv::sheet
