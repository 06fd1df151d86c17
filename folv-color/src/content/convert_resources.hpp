// Converting one resource dictionary: its named colour spaces, XObjects, shadings, patterns,
// graphics states and fonts.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "converter/conversion_context.hpp"

namespace folv::color {

// The named spaces of `resources` and its converted copy, in which only /ColorSpace, /Shading,
// /Pattern, /ExtGState and /Font may differ. Opens a scope that the caller closes with
// close_resource_scope once the content under these resources is rewritten.
std::expected<std::pair<NamedColorSpaces, pdf::Dictionary>, ConvertError> convert_resources(
    ConversionContext& context, const pdf::Dictionary& resources);

// The dictionary under `key`, references followed; none when absent.
std::expected<std::optional<pdf::Dictionary>, ConvertError> get_resource_dict(const pdf::Document& document,
                                                                              const pdf::Dictionary& dict,
                                                                              std::string_view key);

// Kept or the converted image; `label` names it in messages.
std::expected<std::optional<pdf::Stream>, ConvertError> check_and_convert_image(ConversionContext& context,
                                                                                const pdf::Stream& image,
                                                                                std::string_view label);

// A dictionary's /Resources, /Group or the like resolved to a dictionary; `what` starts the
// messages: "{what} does not resolve: {}", "{what} is a {}, expected a dictionary".
std::expected<const pdf::Dictionary*, ConvertError> resolve_dictionary(const pdf::Document& document,
                                                                       const pdf::Object& value, std::string_view what);

}  // namespace folv::color
