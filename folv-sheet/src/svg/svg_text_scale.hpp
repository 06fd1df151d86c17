// Whether the vector road's PDF sets text under a non-uniform scale, which the SVG library's
// PDF output spaces wrongly.
#pragma once

#include "folv/pdf/document.hpp"

namespace folv::sheet {

// Whether text on the first page of `document` (the vector road's conversion of a drawing) is
// shown under a text rendering matrix that stretches: the page's, its forms', its tiling
// patterns' and its soft masks' content, with the matrices that reach each of them, so that
// the total transform decides whatever set it in the drawing (a transform, a CSS transform, a
// viewBox stretched by preserveAspectRatio="none", a use). Content that cannot be followed
// (a stream that does not decode or lex, a missing resource, nesting too deep) counts as
// stretched: what cannot be known is not printed on the vector road.
bool sets_text_stretched(const pdf::Document& document);

}  // namespace folv::sheet
