// Graphics-state parameter dictionaries: their soft masks and Type 3 fonts carry colour.
#pragma once

#include "converter/conversion_context.hpp"

namespace folv::color {

// Kept, or the dictionary with a converted soft mask or font held directly in it.
WalkResult convert_ext_g_state(ConversionContext& context, const pdf::Object& state, const NamedColorSpaces& named);

// Converts the group in place and answers a copy when the backdrop /BC changes.
WalkResult convert_soft_mask(ConversionContext& context, const pdf::Object& mask, const NamedColorSpaces& named);

}  // namespace folv::color
