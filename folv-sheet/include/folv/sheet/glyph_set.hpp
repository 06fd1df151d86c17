// The glyph ids of the built-in font that a document draws.
#pragma once

#include <cstdint>
#include <set>

namespace folv::sheet {

// Ascending, without duplicates.
using GlyphSet = std::set<std::uint16_t>;

}  // namespace folv::sheet
