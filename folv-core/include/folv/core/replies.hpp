// Values that replies and events carry outside a job: the side of a press sheet.
#pragma once

#include <string>

#include "folv/core/record.hpp"

namespace folv::core {

enum class Side { Front, Back };

template <>
struct Enum<Side> {
  static constexpr std::string_view name = "Side";
  static constexpr std::array variants = {rec::value("Front", Side::Front), rec::value("Back", Side::Back)};
};

// Appends `"side":"Front"` or `"side":"Back"` to an object being written; the caller
// writes the separators around it.
void serialize_side_field(std::string& out, Side side);

}  // namespace folv::core
