/*
 * Checks the numbers of a finished plan and returns an issue for each fault found, changing
 * nothing in the plan. A sheet size that is not positive and finite ends the check with a single
 * issue, since cells are measured against it. Otherwise each side goes through check_side, which
 * tests its cells one by one and hands the visible ones with a usable rect to the overlap sweep. A
 * side's cell issues therefore come before its overlaps.
 */
#include "folv/pdf/plan_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <tuple>

#include <fmt/format.h>

#include "folv/core/text.hpp"

namespace folv::pdf {

namespace {

using core::text::display;
using core::text::fixed;

bool finite(const Transform& t) {
  return std::isfinite(t.a) && std::isfinite(t.b) && std::isfinite(t.c) && std::isfinite(t.d) && std::isfinite(t.e) &&
         std::isfinite(t.f);
}

// What is wrong with a transform that should be a uniform scale with a rotation or mirror.
std::string_view transform_fault(const Transform& t) {
  // Has to come first: comparisons with NaN are false, so a NaN component would pass both tests
  // below.
  if (!finite(t)) return "transform has a non-finite component";
  const double sx = std::hypot(t.a, t.b), sy = std::hypot(t.c, t.d);
  if (sx <= 0 || sy <= 0) return "transform scale is zero";
  // (a, b) and (c, d) must be perpendicular and equally long, within a millionth of their own size
  // so that the scale does not matter. a = 2, d = -2 with b = c = 0 passes as a mirror; a = 2, d =
  // 2.1 fails, the lengths differing by 0.1.
  if (std::abs(t.a * t.c + t.b * t.d) > sx * 1e-6 * sy || std::abs(sx - sy) > std::max(sx, sy) * 1e-6)
    return "transform is not a uniform scale with rotation/mirror";
  return {};
}

// A visible cell that takes part in the overlap test; `order` is its place on the side.
struct Box {
  std::uint32_t order;
  std::uint32_t cell_index;
  core::Rect r;
};

struct Overlap {
  std::uint32_t first, second;  // places on the side, first < second
  std::uint32_t first_cell, second_cell;
  double area;
};

// The overlapping pairs of a side, in the order of their places. A sweep over the left
// edges compares a cell only with the cells that start before it ends.
std::vector<Overlap> overlaps(std::vector<Box> boxes) {
  // Sorted by left edge, the inner loop can stop at the first cell starting at or past a's right
  // edge, as later ones start no earlier. The edges must be finite, NaN having no place in this
  // order.
  std::stable_sort(boxes.begin(), boxes.end(), [](const Box& l, const Box& r) { return l.r.x < r.r.x; });
  std::vector<Overlap> found;
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    const core::Rect& a = boxes[k].r;
    for (std::size_t m = k + 1; m < boxes.size() && boxes[m].r.x < a.x + a.w; ++m) {
      const core::Rect& b = boxes[m].r;
      const double ow = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
      const double oh = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
      // Slivers up to 0.5 pt² are let go: along a 100 pt edge, 0.004 pt of overlap passes and
      // 0.006 pt is reported.
      if (!(ow > 0 && oh > 0 && ow * oh > 0.5)) continue;
      // The sweep meets pairs by left edge, so each is put back in the order of places.
      const Box& i = boxes[k].order < boxes[m].order ? boxes[k] : boxes[m];
      const Box& j = boxes[k].order < boxes[m].order ? boxes[m] : boxes[k];
      found.push_back({i.order, j.order, i.cell_index, j.cell_index, ow * oh});
    }
  }
  std::sort(found.begin(), found.end(),
            [](const Overlap& l, const Overlap& r) { return std::tie(l.first, l.second) < std::tie(r.first, r.second); });
  return found;
}

void check_side(std::vector<ValidationIssue>& issues, const core::Size& sheet, std::uint32_t index,
                std::string_view side, const std::vector<PlacedCell>& cells) {
  const auto issue = [&](std::string message) { issues.push_back({std::move(message), index, true, std::nullopt}); };
  std::vector<Box> boxes;
  for (std::uint32_t k = 0; k < cells.size(); ++k) {
    const PlacedCell& cell = cells[k];
    const std::string label = fmt::format("sheet {} {} cell {}", index, side, cell.cell_index);
    // Hidden cells have their transform checked too, and a fault here does not stop the rect
    // checks.
    if (auto fault = transform_fault(cell.transform); !fault.empty()) issue(fmt::format("{}: {}", label, fault));
    if (cell.hidden) continue;
    const core::Rect& r = cell.cell_rect_pt;
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.w) || !std::isfinite(r.h) || r.w <= 0 ||
        r.h <= 0) {
      issue(fmt::format("{}: cell rect ({}, {}, {} x {}) is not finite with positive size", label, display(r.x),
                        display(r.y), display(r.w), display(r.h)));
      continue;
    }
    // A hundredth of a point is allowed for rounding. A cell outside the sheet still joins the
    // overlap test.
    if (!(r.x >= -0.01 && r.y >= -0.01 && r.x + r.w <= sheet.w + 0.01 && r.y + r.h <= sheet.h + 0.01)) {
      issue(fmt::format("{}: cell rect ({}, {}, {} x {}) lies outside the {} x {} pt sheet", label, fixed(r.x, 2),
                        fixed(r.y, 2), fixed(r.w, 2), fixed(r.h, 2), fixed(sheet.w, 2), fixed(sheet.h, 2)));
    }
    boxes.push_back({k, cell.cell_index, r});
  }
  for (const auto& o : overlaps(std::move(boxes))) {
    issue(fmt::format("sheet {} {}: cells {} and {} overlap by {} pt²", index, side, o.first_cell, o.second_cell,
                      fixed(o.area, 1)));
  }
}

}  // namespace

std::vector<ValidationIssue> check_plan_geometry(const Plan& plan) {
  const core::Size& sheet = plan.sheet_size_pt;
  if (!std::isfinite(sheet.w) || !std::isfinite(sheet.h) || sheet.w <= 0 || sheet.h <= 0) {
    return {{fmt::format("resolved sheet size {} x {} pt is not positive and finite", display(sheet.w),
                         display(sheet.h)),
             std::nullopt, true, std::nullopt}};
  }
  std::vector<ValidationIssue> issues;
  for (const auto& s : plan.sheets) {
    check_side(issues, sheet, s.index, "front", s.front);
    check_side(issues, sheet, s.index, "back", s.back);
  }
  return issues;
}

}  // namespace folv::pdf
