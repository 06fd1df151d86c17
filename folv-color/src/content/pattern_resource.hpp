// Pattern and shading resources.
#pragma once

#include "converter/conversion_context.hpp"

namespace folv::color {

// Shading patterns convert their shading and graphics state, coloured tiling patterns their
// cell content; uncoloured tiling patterns are checked and kept.
WalkResult convert_pattern(ConversionContext& context, const pdf::Object& pattern);

// Types 1 to 3 through the shading converter, types 4 to 7 through the mesh converter.
WalkResult convert_shading_resource(ConversionContext& context, const pdf::Object& shading);

}  // namespace folv::color
