#include "svg/svg_transform.hpp"

#include <algorithm>
#include <cmath>

namespace folv::sheet {

LinearPart multiply(const LinearPart& m, const LinearPart& n) {
  // [a b c d] maps (x, y) to (a x + c y, b x + d y); m after n.
  return {m[0] * n[0] + m[2] * n[1], m[1] * n[0] + m[3] * n[1], m[0] * n[2] + m[2] * n[3],
          m[1] * n[2] + m[3] * n[3]};
}

bool stretches(const LinearPart& p) {
  // The images of the unit axes: of equal length and at right angles for a similarity.
  const double x = p[0] * p[0] + p[1] * p[1];
  const double y = p[2] * p[2] + p[3] * p[3];
  const double dot = p[0] * p[2] + p[1] * p[3];
  const double scale = std::max(x, y);
  if (scale == 0) return false;
  return std::abs(x - y) > 1e-3 * scale || std::abs(dot) > 1e-3 * scale;
}

}  // namespace folv::sheet
