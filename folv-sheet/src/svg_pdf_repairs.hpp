// Repairs of the vector road's PDF where viewers draw what the converter wrote otherwise
// than the SVG renderer draws it.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "folv/pdf/document.hpp"

namespace folv::sheet {

// Every stitching function (type 3) of the document whose last piece has zero width gets
// that piece widened to a sliver held at its end value. A gradient that ends on a hard
// colour edge is written so, its shading padded with the function's value at the end of
// its domain, where viewers evaluate the zero-width piece at its start or take the piece
// before it: the colour before the edge.
void settle_zero_width_last_pieces(pdf::Document& document);

// `content` with every dash of zero length in its dash patterns ("[0 4] 0 d") lengthened
// by a fraction of a unit, centred on the spot: viewers paint no cap on a degenerate dash,
// where the renderer paints the dot that a round or square cap makes. None when the
// content has no such dash, or cannot be read.
std::optional<std::string> lengthen_zero_dashes(std::string_view content);

// lengthen_zero_dashes on each content stream of the document: the pages' and those of
// forms and tiling patterns. Fails with the stream decoder's or the compressor's text.
std::expected<void, std::string> lengthen_zero_dashes(pdf::Document& document);

}  // namespace folv::sheet
