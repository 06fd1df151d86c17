// The linear part of SVG transform lists, enough to tell a stretch from a similarity.
#pragma once

#include <array>
#include <string_view>

namespace folv::sheet {

// a, b, c, d of a transform matrix [a b c d e f]; the translation is left out.
using LinearPart = std::array<double, 4>;

// The linear part of a transform attribute's list (matrix, translate, scale, rotate, skewX,
// skewY), applied in order; the identity for text it cannot read.
LinearPart transform_list_linear(std::string_view list);

LinearPart multiply(const LinearPart& outer, const LinearPart& inner);

// Whether the linear part scales one direction otherwise than another (beyond rounding):
// what sets text stretched, not merely turned, mirrored or scaled.
bool stretches(const LinearPart& part);

}  // namespace folv::sheet
