// Type 3 fonts: their glyph procedures are content that may set colours.
#pragma once

#include <string_view>

#include "converter/conversion_context.hpp"

namespace folv::color {

// Kept for every other font; a Type 3 font's glyphs are rewritten under its own /Resources, or
// under `named` without them.
WalkResult convert_type3_font(ConversionContext& context, const pdf::Object& font, const NamedColorSpaces& named);

// A glyph beginning with d1 marks the innermost scope and is kept; any other is rewritten.
WalkResult convert_glyph_procedure(ConversionContext& context, const pdf::Object& glyph, const NamedColorSpaces& named);

// The first piece of the content, split at white space, that is no number; empty when none.
std::string_view first_glyph_operator(std::string_view content);

}  // namespace folv::color
