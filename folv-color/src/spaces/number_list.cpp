/*
 * Joins numbers into one text, with the separator before all but the first; an empty span gives
 * "[]".
 */
#include "spaces/number_list.hpp"

#include "folv/core/text.hpp"

namespace folv::color {

std::string number_list(std::span<const double> numbers) {
  std::string out = "[";
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) out += ", ";
    out += core::text::debug(numbers[i]);
  }
  out += ']';
  return out;
}

}  // namespace folv::color
