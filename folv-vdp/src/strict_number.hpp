// The strict number form that data-merge values are read in, by the column types and
// the number formatter alike.
#pragma once

#include <optional>
#include <string_view>

namespace folv::vdp {

// The number of a text in the strict form: an optional sign, then digits with at most
// one point (digits on at least one side) and an optional exponent, or one of the
// words inf, infinity and nan in any letter case. Nothing else, not even blanks. A value
// too large for a double is an infinity, one too small a zero; NaN has no sign.
std::optional<double> read_strict_number(std::string_view text);

}  // namespace folv::vdp
