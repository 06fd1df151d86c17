// Rewriting the colours of a decoded content stream into the output family, and putting the
// rewritten content back into a stream.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "converter/color_mapper.hpp"
#include "spaces/color_space.hpp"
#include "folv/color/convert_error.hpp"
#include "folv/pdf/object.hpp"

namespace folv::color {

// The content with every colour operator converted by `mapper`; the same bytes when nothing
// changes. Everything not rewritten is copied byte for byte.
std::expected<std::string, ConvertError> rewrite_content_colors(std::string_view content, const NamedColorSpaces& named,
                                                                ColorMapper& mapper);

// map_color, with its answer checked against the output family: none when kept.
std::expected<std::optional<std::vector<float>>, ConvertError> map_checked_color(ColorMapper& mapper,
                                                                                 const PdfColorSpace& space,
                                                                                 std::span<const float> components);

// "0.2 0.35 0 0.1 K", or with a pattern name "0.1 0.2 0.3 0 /P0 scn".
std::string format_color_operator(std::span<const float> components, std::string_view pattern_name,
                                  std::string_view op);

// A Flate stream of `content` with the old stream's other entries, and `resources` when given.
std::expected<pdf::Stream, ConvertError> restream_content(const pdf::Stream& old, std::string_view content,
                                                          const std::optional<pdf::Object>& resources);

// Refuses uncoloured tiling pattern content that sets colours.
std::expected<void, ConvertError> check_uncoloured_pattern(std::string_view content);

}  // namespace folv::color
