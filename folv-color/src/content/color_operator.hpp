// The text that replaces a rewritten colour operator.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace folv::color {

// The components with five decimals at most ("0.12346", trailing zeros and point dropped,
// "-0" as "0"), then the pattern name's bytes when given, then the operator, one blank
// between each: "0.1 0.2 0.3 0 /P0 scn".
std::string format_color_operator(std::span<const float> components, std::optional<std::string_view> pattern_name,
                                  std::string_view op);

}  // namespace folv::color
