#include "folv/plan/plan_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "folv/core/text.hpp"
#include "folv/plan/units.hpp"

namespace folv::plan {

namespace {

using core::text::display;
using core::text::fixed;

// How far past the sheet's edges a rectangle may reach and still count as on it, in pt.
constexpr double kSheetTolerance = 0.01;

bool finite(const Transform& t) {
  return std::isfinite(t.a) && std::isfinite(t.b) && std::isfinite(t.c) && std::isfinite(t.d) && std::isfinite(t.e) &&
         std::isfinite(t.f);
}

// What is wrong with a transform that should be a uniform scale with a rotation or mirror.
std::string_view transform_fault(const Transform& t) {
  if (!finite(t)) return "transform has a non-finite component";
  const double sx = std::hypot(t.a, t.b), sy = std::hypot(t.c, t.d);
  if (sx <= 0 || sy <= 0) return "transform scale is zero";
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

  friend bool operator<(const Overlap& l, const Overlap& r) {
    return std::tie(l.first, l.second) < std::tie(r.first, r.second);
  }
};

// The findings kept so far and the count of all.
class Findings {
 public:
  explicit Findings(std::size_t keep) : keep_(keep) {}

  void add(std::string message, std::uint32_t sheet) {
    ++result_.count;
    if (room() > 0) result_.issues.push_back({std::move(message), sheet, true, std::nullopt});
  }
  void count(std::size_t more) { result_.count += more; }
  std::size_t room() const { return keep_ - result_.issues.size(); }
  GeometryFindings take() && { return std::move(result_); }

 private:
  std::size_t keep_;
  GeometryFindings result_;
};

// The first `keep` overlapping pairs of a side in the order of their places, and how many
// there are in all. A sweep over the left edges compares a cell only with the cells that
// start before it ends; a bounded heap keeps the earliest pairs.
std::pair<std::vector<Overlap>, std::size_t> overlaps(std::vector<Box> boxes, std::size_t keep) {
  std::stable_sort(boxes.begin(), boxes.end(), [](const Box& l, const Box& r) { return l.r.x < r.r.x; });
  std::vector<Overlap> earliest;  // a max-heap by place while it is full
  std::size_t total = 0;
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    const core::Rect& a = boxes[k].r;
    for (std::size_t m = k + 1; m < boxes.size() && boxes[m].r.x < a.x + a.w; ++m) {
      const core::Rect& b = boxes[m].r;
      const double ow = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
      const double oh = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
      if (!(ow > 0 && oh > 0 && ow * oh > 0.5)) continue;
      ++total;
      if (keep == 0) continue;
      const Box& i = boxes[k].order < boxes[m].order ? boxes[k] : boxes[m];
      const Box& j = boxes[k].order < boxes[m].order ? boxes[m] : boxes[k];
      const Overlap found{i.order, j.order, i.cell_index, j.cell_index, ow * oh};
      if (earliest.size() < keep) {
        earliest.push_back(found);
        std::push_heap(earliest.begin(), earliest.end());
      } else if (found < earliest.front()) {
        std::pop_heap(earliest.begin(), earliest.end());
        earliest.back() = found;
        std::push_heap(earliest.begin(), earliest.end());
      }
    }
  }
  std::sort_heap(earliest.begin(), earliest.end());
  return {std::move(earliest), total};
}

// What of a printed page's trim the sheet's edges cut off, in words ("page 16 is cut off
// by 35.5 mm at the left edge"); empty when the whole trim lies on the sheet. Bleed beyond
// the edges is no loss: only the trim counts.
std::string trim_cut_off(const PlacedCell& cell, const core::Size& sheet) {
  const core::Rect& t = cell.trim_rect_pt;
  if (!cell.source || !(t.w > 0 && t.h > 0) || !std::isfinite(t.x) || !std::isfinite(t.y)) return {};
  const std::pair<double, std::string_view> edges[] = {{-t.x, "left"},
                                                       {t.x + t.w - sheet.w, "right"},
                                                       {t.y + t.h - sheet.h, "top"},
                                                       {-t.y, "bottom"}};
  std::string cut;
  for (const auto& [beyond, edge] : edges) {
    if (!(beyond > kSheetTolerance)) continue;
    cut += fmt::format("{} {} mm at the {} edge", cut.empty() ? "" : " and", fixed(beyond / points_per_mm, 1), edge);
  }
  return cut.empty() ? cut : fmt::format("page {} is cut off by{}", cell.source->page, cut);
}

// `off_sheet_reported`: the plan already warns that this sheet's block is larger than its
// usable area, so cells whose bleed reaches past the sheet are not refused again; a page
// whose trim the sheet cuts off always is.
void check_side(Findings& findings, const core::Size& sheet, std::uint32_t index, std::string_view side,
                const std::vector<PlacedCell>& cells, bool off_sheet_reported) {
  std::vector<Box> boxes;
  for (std::uint32_t k = 0; k < cells.size(); ++k) {
    const PlacedCell& cell = cells[k];
    const auto label = [&] { return fmt::format("sheet {} {} cell {}", index, side, cell.cell_index); };
    if (auto fault = transform_fault(cell.transform); !fault.empty()) {
      findings.add(fmt::format("{}: {}", label(), fault), index);
    }
    if (cell.hidden) continue;
    const core::Rect& r = cell.cell_rect_pt;
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.w) || !std::isfinite(r.h) || r.w <= 0 ||
        r.h <= 0) {
      findings.add(fmt::format("{}: cell rect ({}, {}, {} x {}) is not finite with positive size", label(),
                               display(r.x), display(r.y), display(r.w), display(r.h)),
                   index);
      continue;
    }
    if (std::string cut = trim_cut_off(cell, sheet); !cut.empty()) {
      findings.add(fmt::format("{} of {}sheet {}", cut, side == "back" ? "the back of " : "", index), index);
    } else if (!off_sheet_reported && !(r.x >= -kSheetTolerance && r.y >= -kSheetTolerance &&
                                        r.x + r.w <= sheet.w + kSheetTolerance &&
                                        r.y + r.h <= sheet.h + kSheetTolerance)) {
      findings.add(fmt::format("{}: cell rect ({}, {}, {} x {}) lies outside the {} x {} pt sheet", label(),
                               fixed(r.x, 2), fixed(r.y, 2), fixed(r.w, 2), fixed(r.h, 2), fixed(sheet.w, 2),
                               fixed(sheet.h, 2)),
                   index);
    }
    boxes.push_back({k, cell.cell_index, r});
  }
  auto [kept, total] = overlaps(std::move(boxes), findings.room());
  for (const auto& o : kept) {
    findings.add(fmt::format("sheet {} {}: cells {} and {} overlap by {} pt²", index, side, o.first_cell, o.second_cell,
                             fixed(o.area, 1)),
                 index);
  }
  findings.count(total - kept.size());
}

}  // namespace

GeometryFindings check_plan_geometry(const Plan& plan, std::size_t keep) {
  const core::Size& sheet = plan.sheet_size_pt;
  if (!std::isfinite(sheet.w) || !std::isfinite(sheet.h) || sheet.w <= 0 || sheet.h <= 0) {
    GeometryFindings single{.count = 1};
    if (keep > 0) {
      single.issues.push_back(
          {fmt::format("resolved sheet size {} x {} pt is not positive and finite", display(sheet.w), display(sheet.h)),
           std::nullopt, true, std::nullopt});
    }
    return single;
  }
  std::vector<std::uint32_t> oversized;
  for (const PlanWarning& warning : plan.warnings)
    if (const auto* w = std::get_if<plan_warning::BlockDoesNotFit>(&warning)) oversized.push_back(w->sheet);
  std::ranges::sort(oversized);
  Findings findings(keep);
  for (const auto& s : plan.sheets) {
    const bool reported = std::ranges::binary_search(oversized, s.index);
    check_side(findings, sheet, s.index, "front", s.front, reported);
    check_side(findings, sheet, s.index, "back", s.back, reported);
  }
  return std::move(findings).take();
}

namespace {

// One axis of the neighbour search: a cell's trim along the axis [lo, hi], across it
// [across_lo, across_hi], and its bleed beyond lo and hi.
struct AxisCell {
  double lo, hi, across_lo, across_hi;
  double* bleed_lo;
  double* bleed_hi;
};

// Trims that share less than this across the axis, or gaps below it, count as none.
constexpr double kTouch = 1e-6;

void limit_along(std::vector<AxisCell>& cells) {
  // Neighbours beyond hi, found by lo; those beyond lo, found by hi.
  std::vector<std::size_t> by_lo(cells.size()), by_hi(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) by_lo[i] = by_hi[i] = i;
  std::ranges::sort(by_lo, {}, [&](std::size_t i) { return cells[i].lo; });
  std::ranges::sort(by_hi, {}, [&](std::size_t i) { return cells[i].hi; });
  auto across = [&](const AxisCell& a, const AxisCell& b) {
    return std::min(a.across_hi, b.across_hi) - std::max(a.across_lo, b.across_lo) > kTouch;
  };
  for (AxisCell& cell : cells) {
    // Beyond hi: trims that start after this one and before hi plus twice the bleed
    // (those starting before hi overlap it, and leave no bleed there).
    auto first = std::ranges::upper_bound(by_lo, cell.lo + kTouch, {}, [&](std::size_t i) { return cells[i].lo; });
    for (auto it = first; it != by_lo.end() && cells[*it].lo < cell.hi + 2 * *cell.bleed_hi; ++it) {
      const AxisCell& other = cells[*it];
      if (&other == &cell || !across(cell, other)) continue;
      *cell.bleed_hi = std::min(*cell.bleed_hi, std::max((other.lo - cell.hi) / 2, 0.0));
    }
    // Beyond lo, alike: trims that end before this one, from the nearest down.
    auto past = std::ranges::lower_bound(by_hi, cell.hi - kTouch, {}, [&](std::size_t i) { return cells[i].hi; });
    for (auto it = past; it != by_hi.begin();) {
      const AxisCell& other = cells[*--it];
      if (!(other.hi > cell.lo - 2 * *cell.bleed_lo)) break;
      if (&other == &cell || !across(cell, other)) continue;
      *cell.bleed_lo = std::min(*cell.bleed_lo, std::max((cell.lo - other.hi) / 2, 0.0));
    }
  }
}

}  // namespace

void limit_bleed_to_neighbours(std::vector<PlacedCell>& cells, bool retain_trim_size) {
  std::vector<PlacedCell*> shown;
  std::vector<core::Bleed> before;
  std::vector<AxisCell> horizontal, vertical;
  // A hidden cell's bleed is never drawn: it limits through a copy that nothing reads.
  std::vector<core::Bleed> unused;
  unused.reserve(cells.size());
  for (PlacedCell& cell : cells) {
    const core::Rect& t = cell.trim_rect_pt;
    core::Bleed& b = cell.hidden ? unused.emplace_back(cell.effective_bleed) : cell.effective_bleed;
    if (!cell.hidden) {
      shown.push_back(&cell);
      before.push_back(b);
    }
    horizontal.push_back({t.x, t.x + t.w, t.y, t.y + t.h, &b.left, &b.right});
    vertical.push_back({t.y, t.y + t.h, t.x, t.x + t.w, &b.bottom, &b.top});
  }
  limit_along(horizontal);
  limit_along(vertical);
  // The bleed the cell supplies shrinks with it, and the cell is the trim with the bleed
  // that prints.
  const auto lower = [](double& supplied, double was, double now) {
    if (now < was) supplied = std::max(supplied - (was - now), 0.0);
  };
  for (std::size_t i = 0; i < shown.size(); ++i) {
    PlacedCell& cell = *shown[i];
    const core::Bleed& e = cell.effective_bleed;
    lower(cell.bleed.top, before[i].top, e.top);
    lower(cell.bleed.right, before[i].right, e.right);
    lower(cell.bleed.bottom, before[i].bottom, e.bottom);
    lower(cell.bleed.left, before[i].left, e.left);
    if (retain_trim_size) continue;
    const core::Rect& t = cell.trim_rect_pt;
    cell.cell_rect_pt = {t.x - e.left, t.y - e.bottom, t.w + e.left + e.right, t.h + e.top + e.bottom};
  }
}

}  // namespace folv::plan
