// The walks over the named resources of a resource dictionary: each entry of a category goes
// to its converter; references are resolved, guarded against cycles and deep nesting, and what
// replaces them is recorded under their object ids.
#pragma once

#include <expected>
#include <optional>

#include "converter/conversion_context.hpp"

namespace folv::color {

// Kept (none) or the category dictionary with its directly held entries replaced where they
// changed. A referenced entry never changes: its replacement goes to `converted`.
using DictWalkResult = std::expected<std::optional<pdf::Dictionary>, ConvertError>;

// Records the result of one use of an object converted at every use: the first converted result
// is recorded; a later result, converted or kept, must equal it.
std::expected<void, ConvertError> record_use(ConvertedObjects& converted, pdf::ObjectId id,
                                             std::optional<pdf::Object> result);

DictWalkResult walk_shading_dict(ConversionContext& context, const pdf::Dictionary& category);
DictWalkResult walk_pattern_dict(ConversionContext& context, const pdf::Dictionary& category);
DictWalkResult walk_ext_gstate_dict(ConversionContext& context, const pdf::Dictionary& category,
                                    const NamedColorSpaces& named);
DictWalkResult walk_font_dict(ConversionContext& context, const pdf::Dictionary& category,
                              const NamedColorSpaces& named);
DictWalkResult walk_char_procs_dict(ConversionContext& context, const pdf::Dictionary& category,
                                    const NamedColorSpaces& named);

// One value outside a category dictionary: the converter's answer for a value held directly;
// for a reference, kept once the replacement is recorded, found equal or skipped.
WalkResult walk_shading_object(ConversionContext& context, const pdf::Object& value);
WalkResult walk_ext_gstate_object(ConversionContext& context, const pdf::Object& value, const NamedColorSpaces& named);
WalkResult walk_font_object(ConversionContext& context, const pdf::Object& value, const NamedColorSpaces& named);

}  // namespace folv::color
