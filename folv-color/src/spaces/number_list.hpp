// Lists of numbers as messages and registry keys write them: "[0.9505, 1.0, 1.089]".
#pragma once

#include <span>
#include <string>

namespace folv::color {

// Bracketed, ", "-separated, every number in the debug form of core::text.
std::string number_list(std::span<const double> numbers);

}  // namespace folv::color
