#include "folv/plan/plan_geometry.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "folv/core/text.hpp"
#include "units.hpp"

namespace folv::plan {

namespace {

using core::text::display;
using core::text::fixed;

// How far past the sheet's edges, or into a neighbour, a rectangle may reach and still
// count as clear of them, in pt.
constexpr double kSheetTolerance = kCutTolerancePt;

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
  // How deep the two reach into each other: the narrower side of the shared rectangle.
  double depth;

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
  void cut(double pt) { result_.most_cut_pt = std::max(result_.most_cut_pt, pt); }
  void name_way_out() { result_.way_out_named = true; }
  std::size_t room() const { return keep_ - result_.issues.size(); }
  GeometryFindings take() && { return std::move(result_); }

 private:
  std::size_t keep_;
  GeometryFindings result_;
};

// The first `keep` overlapping pairs of a side in the order of their places, how many there
// are in all and the deepest. A sweep over the left edges compares a cell only with the
// cells that start before it ends; a bounded heap keeps the earliest pairs.
struct Overlaps {
  std::vector<Overlap> earliest;
  std::size_t total = 0;
  double deepest = 0;
};

Overlaps overlaps(std::vector<Box> boxes, std::size_t keep) {
  std::stable_sort(boxes.begin(), boxes.end(), [](const Box& l, const Box& r) { return l.r.x < r.r.x; });
  std::vector<Overlap> earliest;  // a max-heap by place while it is full
  std::size_t total = 0;
  double deepest = 0;
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    const core::Rect& a = boxes[k].r;
    for (std::size_t m = k + 1; m < boxes.size() && boxes[m].r.x < a.x + a.w; ++m) {
      const core::Rect& b = boxes[m].r;
      const double ow = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
      const double oh = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
      if (!(ow > kSheetTolerance && oh > kSheetTolerance && ow * oh > 0.5)) continue;
      ++total;
      deepest = std::max(deepest, std::min(ow, oh));
      if (keep == 0) continue;
      const Box& i = boxes[k].order < boxes[m].order ? boxes[k] : boxes[m];
      const Box& j = boxes[k].order < boxes[m].order ? boxes[m] : boxes[k];
      const Overlap found{i.order, j.order, i.cell_index, j.cell_index, ow * oh, std::min(ow, oh)};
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
  return {std::move(earliest), total, deepest};
}

// The sheet's four edges, as the cut-off findings name them.
enum Edge { kLeft, kRight, kTop, kBottom };
constexpr std::string_view kEdgeNames[] = {"left", "right", "top", "bottom"};

// How far a printed page's trim reaches past each edge of the sheet; all 0 when the whole
// trim lies on it, or the cell prints nothing. Bleed beyond the edges is no loss: only the
// trim counts.
std::array<double, 4> trim_beyond(const PlacedCell& cell, const core::Size& sheet) {
  const core::Rect& t = cell.trim_rect_pt;
  if (!cell.source || !(t.w > 0 && t.h > 0) || !std::isfinite(t.x) || !std::isfinite(t.y)) return {};
  std::array<double, 4> beyond = {-t.x, t.x + t.w - sheet.w, t.y + t.h - sheet.h, -t.y};
  for (double& b : beyond) b = b > kSheetTolerance ? b : 0;
  return beyond;
}

// "1, 4 and 7": up to five numbers in ascending order, then how many more.
std::string listed(std::vector<std::uint32_t> numbers) {
  std::ranges::sort(numbers);
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  constexpr std::size_t kNamed = 5;
  const std::size_t named = std::min(numbers.size(), kNamed);
  std::string out;
  for (std::size_t i = 0; i < named; ++i) {
    if (i > 0) out += i + 1 == named && numbers.size() <= kNamed ? " and " : ", ";
    out += std::to_string(numbers[i]);
  }
  if (numbers.size() > kNamed) out += fmt::format(" and {} more", numbers.size() - kNamed);
  return out;
}

// The columns (`across`) or rows of a side's printed cells: the trims' extent along that
// axis, the number of bands, and the narrowest gap between neighbouring bands.
struct Bands {
  double lo = 0, hi = 0;
  std::size_t count = 0;
  double gap = 0;
};

Bands bands_of(const std::vector<PlacedCell>& cells, bool across) {
  std::vector<std::pair<double, double>> spans;
  for (const PlacedCell& cell : cells) {
    if (!cell.source || cell.hidden) continue;
    const core::Rect& t = cell.trim_rect_pt;
    spans.emplace_back(across ? t.x : t.y, across ? t.x + t.w : t.y + t.h);
  }
  Bands bands;
  if (spans.empty()) return bands;
  std::ranges::sort(spans);
  bands.lo = spans.front().first;
  bands.hi = spans.front().second;
  bands.count = 1;
  bands.gap = INFINITY;
  double band_hi = spans.front().second;
  for (const auto& [lo, hi] : spans) {
    if (lo >= band_hi - kSheetTolerance) {
      bands.gap = std::min(bands.gap, lo - band_hi);
      ++bands.count;
    }
    band_hi = std::max(band_hi, hi);
    bands.hi = std::max(bands.hi, hi);
  }
  if (bands.count == 1) bands.gap = 0;
  return bands;
}

// What would bring a side's columns (or rows) cut apart by gutters onto a sheet `extent`
// long: the gutter at which they all fit, or (when the layout has columns and rows to
// change, `grid`) how many fit at the gutter they have; empty when neither does or the
// trims meet at a fold.
std::string what_fits(const Bands& bands, double extent, bool across, bool grid) {
  if (bands.count < 2 || bands.gap <= kSheetTolerance) return {};
  // The block stays centred where it is: it has as much room as its centre leaves either side.
  const double centre = (bands.lo + bands.hi) / 2;
  const double room = 2 * std::min(centre, extent - centre);
  const double span = bands.hi - bands.lo;
  const auto n = static_cast<double>(bands.count);
  const double band = (span - (n - 1) * bands.gap) / n;
  const double gutter = bands.gap - (span - room) / (n - 1);
  const double fitting = std::floor((room + bands.gap) / (band + bands.gap) + 1e-9);
  std::vector<std::string> ways;
  if (gutter >= 0) ways.push_back(fmt::format("gutters of {} mm", fixed(gutter / points_per_mm, 1)));
  if (grid && fitting >= 1 && fitting < n) {
    ways.push_back(
        fmt::format("{} {}{} at this gutter", display(fitting), across ? "column" : "row", fitting == 1 ? "" : "s"));
  }
  if (ways.empty()) return {};
  return fmt::format(": {} would fit", ways.size() == 1 ? ways[0] : ways[0] + " or " + ways[1]);
}

// One finding per edge of the sheet that cuts pages' trims off on a side, naming the
// column or row, its pages and cells, the most it cuts off and what would fit ("page 1 in
// cells 1 and 4 (column 1) is cut off by 1.5 mm at the left edge of sheet 1: gutters of
// 4.5 mm would fit").
void check_cut_off(Findings& findings, const core::Size& sheet, std::uint32_t index, std::string_view side,
                   const std::vector<PlacedCell>& cells, const std::vector<std::array<double, 4>>& beyond, bool grid) {
  const std::array<Bands, 2> bands = {bands_of(cells, true), bands_of(cells, false)};
  for (int edge = kLeft; edge <= kBottom; ++edge) {
    std::vector<std::uint32_t> pages, cell_numbers;
    double most = 0;
    for (std::size_t k = 0; k < cells.size(); ++k) {
      if (beyond[k][edge] <= 0) continue;
      pages.push_back(cells[k].source->page);
      cell_numbers.push_back(cells[k].cell_index + 1);
      most = std::max(most, beyond[k][edge]);
    }
    if (pages.empty()) continue;
    const bool across = edge == kLeft || edge == kRight;
    const Bands& b = bands[across ? 0 : 1];
    // The first column from the left and the first row from the top; the last of either.
    const std::size_t number = edge == kLeft || edge == kTop ? 1 : b.count;
    const std::string where = b.count > 1 ? fmt::format(" ({} {})", across ? "column" : "row", number) : "";
    const bool several = std::ranges::any_of(pages, [&](std::uint32_t p) { return p != pages.front(); });
    const std::string way_out = what_fits(b, across ? sheet.w : sheet.h, across, grid);
    if (!way_out.empty()) findings.name_way_out();
    findings.add(fmt::format("page{} {} in cell{} {}{} {} cut off by {} mm at the {} edge of {}sheet {}{}",
                             several ? "s" : "", listed(pages), cell_numbers.size() > 1 ? "s" : "",
                             listed(cell_numbers), where, several ? "are" : "is", fixed(most / points_per_mm, 1),
                             kEdgeNames[edge], side == "back" ? "the back of " : "", index, way_out),
                 index);
  }
}

// `off_sheet_reported`: the plan already warns that this sheet's block is larger than its
// usable area, so cells whose bleed reaches past the sheet are not refused again; a page
// whose trim the sheet cuts off always is.
void check_side(Findings& findings, const core::Size& sheet, std::uint32_t index, std::string_view side,
                const std::vector<PlacedCell>& cells, bool off_sheet_reported, bool grid) {
  std::vector<Box> boxes;
  std::vector<std::array<double, 4>> beyond(cells.size());
  bool cut_off = false;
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
    beyond[k] = trim_beyond(cell, sheet);
    if (std::ranges::any_of(beyond[k], [](double b) { return b > 0; })) {
      cut_off = true;
      findings.cut(std::ranges::max(beyond[k]));
    } else if (!off_sheet_reported &&
               !(r.x >= -kSheetTolerance && r.y >= -kSheetTolerance && r.x + r.w <= sheet.w + kSheetTolerance &&
                 r.y + r.h <= sheet.h + kSheetTolerance)) {
      findings.add(fmt::format("{}: cell rect ({}, {}, {} x {}) lies outside the {} x {} pt sheet", label(),
                               fixed(r.x, 2), fixed(r.y, 2), fixed(r.w, 2), fixed(r.h, 2), fixed(sheet.w, 2),
                               fixed(sheet.h, 2)),
                   index);
    }
    boxes.push_back({k, cell.cell_index, r});
  }
  if (cut_off) check_cut_off(findings, sheet, index, side, cells, beyond, grid);
  auto [kept, total, deepest] = overlaps(std::move(boxes), findings.room());
  findings.cut(deepest);
  for (const auto& o : kept) {
    findings.add(fmt::format("sheet {} {}: cells {} and {} overlap by {} pt²", index, side, o.first_cell, o.second_cell,
                             fixed(o.area, 1)),
                 index);
  }
  findings.count(total - kept.size());
}

}  // namespace

GeometryFindings check_plan_geometry(const Plan& plan, std::size_t keep, bool grid) {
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
    check_side(findings, sheet, s.index, "front", s.front, reported, grid);
    check_side(findings, sheet, s.index, "back", s.back, reported, grid);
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
