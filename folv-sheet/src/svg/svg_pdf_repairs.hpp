// Repairs of the vector road's PDF where viewers draw what the converter wrote otherwise
// than the SVG renderer draws it.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "folv/pdf/document.hpp"

namespace folv::sheet {

// Every axial and radial shading whose gradient begins or ends on a hard colour edge (stops
// that share the first or the last offset, written as pieces of zero width) settled so that
// every viewer, the page renderer and the colour conversion print the edge where the drawing
// has it and pad with the colour the drawing pads with (svg_gradient_edges.cpp).
void settle_gradient_edges(pdf::Document& document);

// `content` with every dash of zero length in its dash patterns ("[0 4] 0 d") lengthened
// by a fraction of a unit, centred on the spot: viewers paint no cap on a degenerate dash,
// where the renderer paints the dot that a round or square cap makes. None when the
// content has no such dash, or cannot be read.
std::optional<std::string> lengthen_zero_dashes(std::string_view content);

// lengthen_zero_dashes on each content stream of the document: the pages' and those of
// forms and tiling patterns. Fails with the stream decoder's or the compressor's text.
std::expected<void, std::string> lengthen_zero_dashes(pdf::Document& document);

}  // namespace folv::sheet
