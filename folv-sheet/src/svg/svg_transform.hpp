// The linear part of a transform matrix, enough to tell a stretch from a similarity.
#pragma once

#include <array>

namespace folv::sheet {

// a, b, c, d of a transform matrix [a b c d e f]; the translation is left out.
using LinearPart = std::array<double, 4>;

LinearPart multiply(const LinearPart& outer, const LinearPart& inner);

// Whether the linear part scales one direction otherwise than another (beyond rounding):
// what sets text stretched, not merely turned, mirrored or scaled.
bool stretches(const LinearPart& part);

}  // namespace folv::sheet
