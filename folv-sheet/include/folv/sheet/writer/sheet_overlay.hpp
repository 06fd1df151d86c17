// The drawn fields of one sheet of a data merge.
#pragma once

#include <string>

#include "folv/sheet/glyph_set.hpp"

namespace folv::sheet {

// The drawn fields of one sheet of a data merge, per side, and the glyphs they use.
struct SheetOverlay {
  std::string front;
  std::string back;
  GlyphSet front_glyphs;
  GlyphSet back_glyphs;
};

}  // namespace folv::sheet
