#include "creep.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "folv/core/text.hpp"
#include "planner_fail.hpp"
#include "units.hpp"

namespace folv::plan {

namespace {

// The creep of one step from a sheet of the section to the next, in millimetres.
double creep_step_mm(const core::CreepConfig& creep, std::uint32_t n) {
  if (!creep.manual_total_override_mm) return creep.paper_thickness_mm;
  if (n < 8) return 0;
  return *creep.manual_total_override_mm / (2.0 * (n / 4 - 1));
}

}  // namespace

std::expected<void, core::CoreError> validate_creep(const core::CreepConfig& creep) {
  if (creep.method == core::CreepMethod::None) return {};
  const double paper = creep.paper_thickness_mm;
  if (!std::isfinite(paper) || !(paper > 0)) {
    return fail(fmt::format("creep paper_thickness_mm must be a finite value greater than 0, got {}",
                            core::text::display(paper)));
  }
  if (const auto& total = creep.manual_total_override_mm; total && (!std::isfinite(*total) || *total < 0)) {
    return fail(fmt::format("creep manual_total_override_mm must be a finite value of at least 0, got {}",
                            core::text::display(*total)));
  }
  return {};
}

void apply_creep(PlacedCell& cell, std::uint32_t position, std::uint32_t n, const core::CreepConfig& creep,
                 CreepAxis axis, double spine) {
  if (creep.method == core::CreepMethod::None) return;
  // The sheet of the section the position lies on, counted from the outside.
  const std::uint32_t from_end = position + 1 < n ? n - 1 - position : 0;
  const std::uint32_t depth = std::min(position, from_end) / 2;
  if (depth == 0) return;
  const double shift = creep_step_mm(creep, n) * depth * points_per_mm;
  const bool horizontal = axis == CreepAxis::Horizontal;
  Transform& t = cell.transform;
  if (creep.method == core::CreepMethod::Shrink) {
    // The content scales toward the page's spine edge, which stays on the fold, so that
    // its outer edge moves in by the shift and no bleed shows at the fold.
    const core::Rect& trim = cell.trim_rect_pt;
    const double extent = horizontal ? trim.w : trim.h;
    if (!(extent > 0)) return;
    const double s = std::clamp(1 - shift / extent, 0.0, 1.0);
    const double cx = trim.x + trim.w / 2, cy = trim.y + trim.h / 2;
    const double toward = horizontal ? cx : cy;
    const double edge = toward < spine ? toward + extent / 2 : toward - extent / 2;
    const double fx = horizontal ? edge : cx, fy = horizontal ? cy : edge;
    t.a *= s;
    t.b *= s;
    t.c *= s;
    t.d *= s;
    t.e = fx + s * (t.e - fx);
    t.f = fy + s * (t.f - fy);
    return;
  }
  // Move: the content toward the spine, inside a trim (and its clip) that stays where the
  // block put it, so that the cut and the fold stay on their lines.
  const core::Rect& r = cell.cell_rect_pt;
  const double centre = horizontal ? r.x + r.w / 2 : r.y + r.h / 2;
  (horizontal ? t.e : t.f) += centre < spine ? shift : -shift;
}

}  // namespace folv::plan
