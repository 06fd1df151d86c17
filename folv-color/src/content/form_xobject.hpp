// Form XObjects and the colour context they are painted in, and the end of a resource scope.
#pragma once

#include "converter/conversion_context.hpp"

namespace folv::color {

// Converts the XObject `id` names under the named spaces of the place that paints it and
// records what replaces it; a kept image records nothing.
std::expected<void, ConvertError> convert_xobject_by_id(ConversionContext& context, pdf::ObjectId id,
                                                        const NamedColorSpaces& named);

// The form rewritten and re-encoded under its own resources, or under `named` without them.
std::expected<pdf::Stream, ConvertError> convert_form(ConversionContext& context, pdf::ObjectId id,
                                                      const pdf::Stream& form, const NamedColorSpaces& named);

// Pops the innermost scope and drops from `resources`' /ColorSpace the converted spaces that
// its rewritten content no longer names.
std::expected<void, ConvertError> close_resource_scope(ConversionContext& context, pdf::Dictionary& resources);

}  // namespace folv::color
