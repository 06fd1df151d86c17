/*
 * Turns a sheet, its cells and the mark settings into layers of lines, circles, patches and texts,
 * measured in points from the lower-left corner, and reports what does not fit. layout_marks
 * drives it all: it first rejects bad numbers and unsupported settings, because the geometry that
 * follows assumes finite values and a positive sheet size. A builder for each kind of mark then
 * yields plain items; cut and fold lines also pass through outside_cells, which removes the pieces
 * that would ink a bleed box, found through the CellBoxes grid. fit_issues and
 * inks_printable_margin measure the finished layers, so they must run last. An error ends the call
 * without a partial layout.
 */
#include "folv/plan/mark_layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "folv/core/text.hpp"

namespace folv::plan {

using core::ColorBarConfig;
using core::ColorBarPreset;
using core::FoldMarkConfig;
using core::ManualMark;
using core::ManualMarkOrientation;
using core::MarkColor;
using core::MarkConfig;
using core::MarkLineStyle;
using core::MarkStyle;
using core::Rect;
using core::RegistrationConfig;
using core::reject_spot_color;
using core::SheetEdge;
using core::SlugConfig;
using core::SlugField;
namespace slug_field = core::slug_field;
namespace text = core::text;

namespace {

constexpr double kSheetEdgeMargin = 2;       // trim edges this close to the sheet edge get no cut line
constexpr double kGutterTolerance = 0.5;     // clustering of cut lines, and a cut line lying on a fold
constexpr std::array kCornerDash{3.0, 3.0};  // Dashed corner marks
constexpr std::array kFoldDash{4.0, 4.0};
constexpr double kRegistrationWeight = 0.5;
// Gap between the sheet edge and the nearest arm tip of a registration mark; the centre lies
// another 1.5 radii further in.
constexpr double kRegistrationInset = 7.09;
constexpr double kPatchSide = 14.17;  // colour-bar patch side and step
constexpr double kEdgeStart = 28.35;  // where colour bars and slug texts start along their edge
constexpr double kAscent = 0.8;       // × font size
constexpr double kDescent = 0.2;      // × font size
constexpr double kLinePitch = 1.2;    // × font size
constexpr double kInlinePatchMin = 6;
constexpr double kInlinePatchGap = 0.25;  // × font size
// Slack for rounding: an overlap, an overhang or a leftover piece of line up to this size counts
// as none.
constexpr double kFitTolerance = 0.01;

using Error = MarkLayoutError;
using Cmyk = std::array<double, 4>;
using Items = std::vector<MarkItem>;
using Dash = std::optional<std::array<double, 2>>;

// Wraps one error case so that it can be returned from a function with any expected value type.
std::unexpected<Error> fail(Error::Detail detail) { return std::unexpected(Error(std::move(detail))); }

bool finite(std::initializer_list<double> values) {
  return std::ranges::all_of(values, [](double v) { return std::isfinite(v); });
}

// All three numbers must be finite, even where a builder ignores some of them: cut_lines, for one,
// draws with the weight alone.
bool finite(const MarkStyle& s) { return finite({s.length_pt, s.weight_pt, s.offset_pt}); }

// Covers the numbers that are later sorted, clustered and turned into bucket indexes, where a NaN
// would break the ordering. Printable margins are left out: a NaN margin fails the m > 0 test in
// inks_printable_margin and counts as 0 there.
bool input_is_finite(const MarkLayoutInput& in) {
  const MarkConfig& m = in.marks;
  auto finite_value = [](double v) { return std::isfinite(v); };
  if (!finite({in.sheet_width_pt, in.sheet_height_pt})) return false;
  for (const MarkCell& c : in.cells) {
    if (!finite({c.trim.x, c.trim.y, c.trim.w, c.trim.h, c.bleed_left, c.bleed_right, c.bleed_top, c.bleed_bottom})) {
      return false;
    }
  }
  // Optional groups are checked when they are set; an unset one has no numbers to reject.
  if (m.cut.corner_marks && !finite(*m.cut.corner_marks)) return false;
  if (m.cut.full_sheet_lines && !finite(*m.cut.full_sheet_lines)) return false;
  if (m.fold && (!finite(m.fold->style) || !std::ranges::all_of(m.fold->additional_positions_pt, finite_value))) {
    return false;
  }
  if (m.registration && !finite({m.registration->size_pt})) return false;
  if (!std::ranges::all_of(m.color_bars, [](const ColorBarConfig& bar) { return std::isfinite(bar.offset_pt); })) {
    return false;
  }
  if (m.slug && !finite({m.slug->offset_pt, m.slug->font_size_pt})) return false;
  for (const ManualMark& mark : m.cut.manual_marks) {
    if (!finite({mark.x_pt, mark.y_pt, mark.length_pt, mark.offset_pt, mark.weight_pt})) return false;
  }
  return std::ranges::all_of(in.fold_lines, [](const FoldLine& line) { return std::isfinite(line.position_pt); });
}

// The group name of the first mark group set in a spot colour, in checking order.
std::optional<std::string> spot_colour_group(const MarkConfig& m) {
  struct Group {
    const MarkColor* color;
    std::string_view name;
  };
  // The table points into m, so it holds good for the length of this call; a null colour stands
  // for a group that is not set. Colour bars need no entry, as their patches come from the fixed
  // CMYK tables below.
  const std::array groups = {
      Group{m.cut.corner_marks ? &m.cut.corner_marks->color : nullptr, "cut corner marks"},
      Group{m.cut.full_sheet_lines ? &m.cut.full_sheet_lines->color : nullptr, "cut full-sheet lines"},
      Group{m.fold ? &m.fold->style.color : nullptr, "fold marks"},
      Group{m.registration ? &m.registration->color : nullptr, "registration marks"},
      Group{m.slug ? &m.slug->color : nullptr, "slug"},
  };
  for (const Group& group : groups) {
    if (group.color == nullptr) continue;
    if (auto name = reject_spot_color(*group.color, group.name)) return name;
  }
  // Manual marks each carry their own colour, so they are checked one by one and reported by id,
  // after the groups. With several offenders, the first one found is returned.
  for (const ManualMark& mark : m.cut.manual_marks) {
    if (auto name = reject_spot_color(mark.color, "manual mark " + mark.id)) return name;
  }
  return std::nullopt;
}

// Without a dash the stroke is solid.
mark_item::Line line(double x0, double y0, double x1, double y1, double weight, const MarkColor& color,
                     Dash dash = std::nullopt) {
  return {x0, y0, x1, y1, weight, color, dash};
}

// Gives one line across the whole sheet for each distinct trim edge, not one per cell. Two cells
// with trims 10 to 110 and 110.3 to 210 on a sheet 220 wide yield vertical lines at 10, 110.15 and
// 210, since edges up to 0.5 apart are merged. The lines still run through the cells here;
// outside_cells opens them up afterwards.
Items cut_lines(const MarkLayoutInput& in, const MarkStyle& style) {
  std::vector<Interval> xs;
  std::vector<Interval> ys;
  xs.reserve(in.cells.size());
  ys.reserve(in.cells.size());
  for (const MarkCell& cell : in.cells) {
    xs.push_back({cell.trim.x, cell.trim.x + cell.trim.w});
    ys.push_back({cell.trim.y, cell.trim.y + cell.trim.h});
  }
  const double w = in.sheet_width_pt;
  const double h = in.sheet_height_pt;
  Items items;
  for (double x : trim_edge_lines(xs, w)) items.push_back(line(x, 0, x, h, style.weight_pt, style.color));
  for (double y : trim_edge_lines(ys, h)) items.push_back(line(0, y, w, y, style.weight_pt, style.color));
  return items;
}

// Each corner of a cell gets two strokes, each in line with one trim edge: beyond the bleed
// and the offset for the L styles, or a cross on the corner itself; what falls inside a bleed
// box (for the L styles, within the offset of one) is cut away afterwards.
Items corner_marks(const MarkLayoutInput& in, const MarkStyle& style) {
  const double len = style.length_pt;
  const Dash dash = style.style == MarkLineStyle::Dashed ? Dash(kCornerDash) : std::nullopt;
  auto add = [&](Items& items, double x0, double y0, double x1, double y1) {
    items.push_back(line(x0, y0, x1, y1, style.weight_pt, style.color, dash));
  };
  Items items;
  for (const MarkCell& cell : in.cells) {
    const Rect& t = cell.trim;
    const double x = t.x, y = t.y, x2 = t.x + t.w, y2 = t.y + t.h;
    if (style.style == MarkLineStyle::CrossPlus) {
      // A cross reaches one full length to either side of the corner, so each arm is twice
      // length_pt long. Offset and bleed play no part in this style.
      for (auto [cx, cy] : std::array<std::array<double, 2>, 4>{{{x, y}, {x2, y}, {x2, y2}, {x, y2}}}) {
        add(items, cx - len, cy, cx + len, cy);
        add(items, cx, cy - len, cx, cy + len);
      }
      continue;
    }
    const double o = style.offset_pt;
    // The strokes start beyond the bleed, not the trim. With a trim edge at 100, a left bleed of
    // 9, an offset of 6 and a length of 18, left is 85 and the stroke runs from 67 to 85. It stays
    // at the height of the trim edge, so that it points along the cut.
    const double left = x - cell.bleed_left - o, right = x2 + cell.bleed_right + o;
    const double below = y - cell.bleed_bottom - o, above = y2 + cell.bleed_top + o;
    // Two strokes per corner: lower left, lower right, upper right, upper left. Strokes shared by
    // neighbouring cells are not merged, and those that run into a neighbour are trimmed by
    // outside_cells.
    add(items, left - len, y, left, y);
    add(items, x, below - len, x, below);
    add(items, right, y, right + len, y);
    add(items, x2, below - len, x2, below);
    add(items, right, y2, right + len, y2);
    add(items, x2, above, x2, above + len);
    add(items, left - len, y2, left, y2);
    add(items, x, above, x, above + len);
  }
  return items;
}

// A cell's bleed box, grown by a clearance.
struct BleedBox {
  double x0, y0, x1, y1;
};

// The cells' bleed boxes in a grid of buckets about as large as a typical box, so that a
// line is tested only against the boxes near it, whether the cells stand in one column,
// one row or a grid.
class CellBoxes {
 public:
  // `grow`: how far beyond each bleed box a mark must stay.
  CellBoxes(std::span<const MarkCell> cells, double grow, double width, double height) {
    boxes_.reserve(cells.size());
    // Boxes keep the order of the cells, and members_ refers to them by that position.
    for (const MarkCell& c : cells) {
      boxes_.push_back({c.trim.x - c.bleed_left - grow, c.trim.y - c.bleed_bottom - grow,
                        c.trim.x + c.trim.w + c.bleed_right + grow, c.trim.y + c.trim.h + c.bleed_top + grow});
    }
    // Needs boxes_ filled, since the bucket size comes from the median box, and must come before
    // the counting, which uses the column and row numbers.
    choose_grid(width, height);
    std::vector<std::uint32_t> counts(columns_ * rows_ + 1, 0);
    // First pass: counts the entries of bucket b in slot b + 1, so that the running sum turns the
    // counts into start positions. Buckets with 2, 0 and 1 entries give 0, 2, 0, 1 and then 0, 2,
    // 2, 3.
    for_each_bucket_of_boxes([&](std::size_t bucket, std::uint32_t) { ++counts[bucket + 1]; });
    for (std::size_t b = 1; b < counts.size(); ++b) counts[b] += counts[b - 1];
    // The copy must be taken before the second pass, which advances counts as its write positions.
    starts_ = counts;
    members_.resize(counts.back());
    // Second pass: visits the same buckets in the same order as the first, so each entry lands in
    // the room counted for it.
    for_each_bucket_of_boxes([&](std::size_t bucket, std::uint32_t box) { members_[counts[bucket]++] = box; });
  }

  // Calls `visit` with every box whose buckets meet [x0, x1] × [y0, y1]; a box may come more
  // than once.
  template <typename Visit>
  void near(double x0, double y0, double x1, double y1, Visit&& visit) const {
    // Positions off the sheet fall into the outermost buckets, for boxes and queries alike, so a
    // box that hangs over the sheet edge is still found. The answer is a superset: the caller must
    // test each box exactly.
    const std::size_t cx1 = column(x1), ry1 = row(y1);
    for (std::size_t r = row(y0); r <= ry1; ++r) {
      for (std::size_t c = column(x0); c <= cx1; ++c) {
        const std::size_t bucket = r * columns_ + c;
        for (std::uint32_t i = starts_[bucket]; i < starts_[bucket + 1]; ++i) visit(boxes_[members_[i]]);
      }
    }
  }

 private:
  // Keeps the bucket numbers small enough to multiply and to convert to integers, however tiny the
  // boxes are against the sheet.
  static constexpr std::size_t kMaxPerAxis = 4096;

  // Takes its values as a copy because nth_element reorders them. For an even count it returns the
  // upper of the two middle values, so 1, 2, 3, 4 gives 3; no values give 0.
  static double median(std::vector<double> values) {
    if (values.empty()) return 0;
    auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
  }

  // Buckets as wide and high as the median box, at most a few per box in all.
  void choose_grid(double width, double height) {
    // On a sheet of 1000 by 700, 100 boxes of 100 by 70 give 10 by 10 buckets, well under the
    // limit of 464. A single box of 10 by 7 would ask for 100 by 100 against a limit of 68, and is
    // scaled down to 8 by 8.
    std::vector<double> ws, hs;
    ws.reserve(boxes_.size());
    hs.reserve(boxes_.size());
    for (const BleedBox& b : boxes_) ws.push_back(b.x1 - b.x0), hs.push_back(b.y1 - b.y0);
    const auto per_axis = [](double extent, double typical) {
      // Boxes without a positive typical size, or no boxes at all, would lead to a division by
      // zero; they ask for the finest grid instead, and the limit below reduces it.
      if (!(typical > 0)) return static_cast<double>(kMaxPerAxis);
      return std::clamp(std::floor(extent / typical), 1.0, static_cast<double>(kMaxPerAxis));
    };
    double columns = per_axis(width, median(std::move(ws)));
    double rows = per_axis(height, median(std::move(hs)));
    const double most = 4.0 * static_cast<double>(boxes_.size()) + 64;
    if (columns * rows > most) {
      // The square root spreads the reduction evenly over both axes, which keeps the proportions
      // of the buckets. At least one column and one row remain.
      const double shrink = std::sqrt(most / (columns * rows));
      columns = std::max(1.0, std::floor(columns * shrink));
      rows = std::max(1.0, std::floor(rows * shrink));
    }
    columns_ = static_cast<std::size_t>(columns);
    rows_ = static_cast<std::size_t>(rows);
    // The steps come from the final, rounded counts, so that the buckets span the sheet exactly.
    // They are positive because layout_marks has already refused a sheet without a positive size.
    column_step_ = width / columns;
    row_step_ = height / rows;
  }

  // Maps a position to its bucket and clamps it to 0 and count - 1. A larger position never gets a
  // smaller bucket, and this is what lets near find a box from the ends of a range.
  static std::size_t index(double v, double step, std::size_t count) {
    const double at = std::floor(v / step);
    // Written as a negation so that a NaN also ends in bucket 0.
    if (!(at > 0)) return 0;
    // The cap at 1e18 comes before the conversion, because converting a double too large for the
    // integer type is undefined behaviour.
    return std::min(static_cast<std::size_t>(std::min(at, 1e18)), count - 1);
  }
  std::size_t column(double x) const { return index(x, column_step_, columns_); }
  std::size_t row(double y) const { return index(y, row_step_, rows_); }

  // Reports a box once for each bucket it touches. That is why near can hand the same box out
  // repeatedly.
  template <typename F>
  void for_each_bucket_of_boxes(F&& f) const {
    for (std::uint32_t i = 0; i < boxes_.size(); ++i) {
      const BleedBox& b = boxes_[i];
      const std::size_t cx1 = column(b.x1), ry1 = row(b.y1);
      for (std::size_t r = row(b.y0); r <= ry1; ++r)
        for (std::size_t c = column(b.x0); c <= cx1; ++c) f(r * columns_ + c, i);
    }
  }

  std::vector<BleedBox> boxes_;
  std::size_t columns_ = 1;
  std::size_t rows_ = 1;
  double column_step_ = 1;
  double row_step_ = 1;
  std::vector<std::uint32_t> starts_;   // bucket b holds members_[starts_[b], starts_[b + 1])
  std::vector<std::uint32_t> members_;  // box numbers, bucket by bucket
};

// The lines of a cut or fold layer after clipping.
struct Clipped {
  Items items;
  // A line left out because it lies on a fold does not count here, so it leads to no complaint
  // about missing room.
  std::size_t lost = 0;  // lines that lay wholly over the boxes
};

// The axis-aligned lines of a cut or fold layer with every piece that would come into a
// box removed, and, for cut marks (`folds` not empty), every line lying on a fold: a fold
// is marked by the fold marks, never cut.
Clipped outside_cells(Items items, const CellBoxes& boxes, std::span<const FoldLine> folds) {
  Clipped out;
  out.items.reserve(items.size());
  std::vector<Interval> pieces, blocked;
  for (MarkItem& item : items) {
    // Circles, patches, texts and slanted lines pass through unchanged; the interval arithmetic
    // below works along one axis.
    auto* l = std::get_if<mark_item::Line>(&item);
    const bool vertical = l && l->x0 == l->x1;
    const bool horizontal = l && l->y0 == l->y1 && !vertical;
    if (!vertical && !horizontal) {
      out.items.push_back(std::move(item));
      continue;
    }
    // The line's fixed coordinate: x for a vertical line, y for a horizontal one. Everything below
    // is worked out along the other axis.
    const double across = vertical ? l->x0 : l->y0;
    const FoldAxis axis = vertical ? FoldAxis::Vertical : FoldAxis::Horizontal;
    // With a vertical fold at 200, a vertical cut line at 200.3 is dropped whole, over its full
    // length. Horizontal lines that cross the fold stay.
    if (std::ranges::any_of(folds, [&](const FoldLine& f) {
          return f.axis == axis && std::abs(f.position_pt - across) <= kGutterTolerance;
        })) {
      continue;
    }
    // Ink spreads half the weight to each side of the axis, so a line can enter a box while its
    // axis is still outside.
    const double half = l->weight_pt / 2;
    const double start = vertical ? std::min(l->y0, l->y1) : std::min(l->x0, l->x1);
    const double end = vertical ? std::max(l->y0, l->y1) : std::max(l->x0, l->x1);
    // The stretches of the line that boxes cover, then what lies between them: sorted once,
    // so that a line across thousands of cells costs no more than their number.
    blocked.clear();
    const auto block = [&](const BleedBox& b) {
      const double lo = vertical ? b.x0 : b.y0, hi = vertical ? b.x1 : b.y1;
      // Tests the inked width against the box across the line. For a box from 100 to 200, a line
      // at 100 with weight 0.5 reaches 100.25 and is blocked, while one of weight 0 only touches
      // the edge and passes.
      if (!(across + half > lo + kFitTolerance && across - half < hi - kFitTolerance)) return;
      const double from = vertical ? b.y0 : b.x0, to = vertical ? b.y1 : b.x1;
      // A box that merely meets an end of the line takes nothing from it.
      if (to > start && from < end) blocked.push_back({from, to});
    };
    // The query is as wide as the ink, not just the axis. Repeated boxes do no harm, as the sweep
    // below absorbs equal stretches.
    if (vertical) boxes.near(across - half, start, across + half, end, block);
    else boxes.near(start, across - half, end, across + half, block);
    // The sweep relies on this order: free_from marks how far the line is already dealt with, and
    // a stretch out of order would be passed over wrongly.
    std::ranges::sort(blocked, {}, &Interval::start);
    pieces.clear();
    double free_from = start;
    // For a line from 0 to 100 with stretches 20 to 40 and 30 to 60 blocked, the first yields the
    // piece 0 to 20, the second moves free_from to 60 and yields nothing, and the tail 60 to 100
    // follows after the loop.
    for (const Interval& b : blocked) {
      if (b.start > free_from) pieces.push_back({free_from, std::min(b.start, end)});
      // Takes the maximum because a long stretch may contain a later, shorter one, which must not
      // pull the position back.
      free_from = std::max(free_from, b.end);
      if (free_from >= end) break;
    }
    if (free_from < end) pieces.push_back({free_from, end});
    bool kept = false;
    for (const Interval& p : pieces) {
      // Slivers left by rounding between abutting boxes would otherwise be drawn as dots.
      if (p.end - p.start <= kFitTolerance) continue;
      // Copies the whole line, so each piece keeps weight, colour and dash; just the two ends
      // along the line change.
      mark_item::Line piece = *l;
      if (vertical) piece.y0 = p.start, piece.y1 = p.end;
      else piece.x0 = p.start, piece.x1 = p.end;
      out.items.emplace_back(piece);
      kept = true;
    }
    if (!kept) ++out.lost;
  }
  return out;
}

// The side's folds: the fold lines the caller worked out, then the fold marks' additional
// positions.
std::vector<FoldLine> side_folds(const MarkLayoutInput& in) {
  // Folds given twice are kept twice, as no merging happens here. Without fold settings the
  // caller's folds still count, since they also keep cut lines away.
  std::vector<FoldLine> folds(in.fold_lines.begin(), in.fold_lines.end());
  if (!in.marks.fold) return folds;
  const std::vector<FoldLine> marked = fold_mark_lines(*in.marks.fold, in.sheet_width_pt, in.sheet_height_pt);
  folds.insert(folds.end(), marked.begin(), marked.end());
  return folds;
}

// The folds, then every joint of a folded product: cells whose trims abut, in a run of
// abutting cells that a fold crosses, are panels of one sheet of the product, never cut
// apart (a gatefold's centre, where its two folded-in panels meet). Runs follow the trims
// across the fold's axis; only cells lying beside each other along it join a run.
std::vector<FoldLine> with_product_joints(std::span<const MarkCell> cells, std::vector<FoldLine> folds) {
  // Fixed before the loop because joints are appended to the same vector; they must not serve as
  // folds from which further runs start.
  const std::size_t fold_count = folds.size();
  for (const FoldAxis axis : {FoldAxis::Vertical, FoldAxis::Horizontal}) {
    const bool vertical = axis == FoldAxis::Vertical;
    // Each cell's trim across the axis (start, end) and along it (low, high).
    struct Span {
      double start, end, low, high;
    };
    std::vector<Span> spans;
    for (const MarkCell& c : cells) {
      const Rect& t = c.trim;
      spans.push_back(vertical ? Span{t.x, t.x + t.w, t.y, t.y + t.h} : Span{t.y, t.y + t.h, t.x, t.x + t.w});
    }
    // The comparison is strict, so cells that meet only at a corner are not beside each other and
    // do not join a run.
    const auto beside = [](const Span& a, const Span& b) { return a.low < b.high && b.low < a.high; };
    // The cell beside `from` whose trim edge `edge` (its start or end) lies at `at`, if any.
    struct Index {
      // These point into spans, which must therefore not grow or move once an index has been
      // built.
      std::vector<const Span*> cells;
      // Says which edge the cells are sorted by, so that find can use one search for starts and
      // ends.
      double Span::*edge;
    };
    const auto index = [&](double Span::*edge) {
      Index out{{}, edge};
      for (const Span& s : spans) out.cells.push_back(&s);
      std::ranges::sort(out.cells, {}, [edge](const Span* s) { return s->*edge; });
      return out;
    };
    const auto find = [&](const Index& in, double at, const Span& from) -> const Span* {
      // Jumps to the first edge within 0.5 below `at` and scans to 0.5 above it. Several cells may
      // share that edge in other rows, so the first one beside `from` is taken.
      auto it =
          std::ranges::lower_bound(in.cells, at - kGutterTolerance, {}, [&](const Span* s) { return s->*in.edge; });
      for (; it != in.cells.end() && (*it)->*in.edge <= at + kGutterTolerance; ++it)
        if (beside(**it, from)) return *it;
      return nullptr;
    };
    const Index starts = index(&Span::start), ends = index(&Span::end);
    // The neighbour after a cell starts where that cell ends; the one before it ends where that
    // cell starts. Together they let a run be followed in either direction.
    const auto next = [&](const Span& from) { return find(starts, from.end, from); };
    const auto previous = [&](const Span& to) { return find(ends, to.start, to); };
    // Take four panels with edges at 0, 100, 300, 500 and 600 and folds at 100 and 500. The walk
    // from 100 notes 300 and 500, the one from 500 notes 300 and 100. Merged, that gives 100, 300
    // and 500, so the joint at 300 is also kept from being cut.
    std::vector<double> joints;
    for (std::size_t f = 0; f < fold_count; ++f) {
      if (folds[f].axis != axis) continue;
      for (const Span& s : spans) {
        // A run is entered at a cell that ends on the fold and has a neighbour on the other side;
        // a fold through the middle of a cell or along an outer edge starts none.
        if (std::abs(s.end - folds[f].position_pt) > kGutterTolerance) continue;
        const Span* after = next(s);
        if (!after) continue;
        // Walk the run both ways from the fold, noting every joint it holds.
        for (const Span* c = after; const Span* n = next(*c); c = n) joints.push_back(c->end);
        for (const Span* c = &s; const Span* p = previous(*c); c = p) joints.push_back(c->start);
      }
    }
    // Several folds in a run, and several rows of cells, note the same joint, so equal positions
    // are merged first. A joint that repeats a fold is harmless, because outside_cells asks
    // whether any fold matches.
    for (double p : cluster_positions(std::move(joints))) folds.push_back({axis, p});
  }
  return folds;
}

// Draws each fold from edge to edge with its own dash; of the style, weight and colour are used.
// The parts over cells are removed later.
Items fold_marks(const MarkLayoutInput& in, const FoldMarkConfig& fold, std::span<const FoldLine> folds) {
  const double w = in.sheet_width_pt;
  const double h = in.sheet_height_pt;
  Items items;
  items.reserve(folds.size());
  for (const FoldLine& f : folds) {
    const double p = f.position_pt;
    items.push_back(f.axis == FoldAxis::Vertical ? line(p, 0, p, h, fold.style.weight_pt, fold.style.color, kFoldDash)
                                                 : line(0, p, w, p, fold.style.weight_pt, fold.style.color, kFoldDash));
  }
  return items;
}

std::expected<Items, Error> registration_marks(const MarkLayoutInput& in, const RegistrationConfig& reg) {
  // Must come first: the count is used below as the length of the list of centres taken.
  if (reg.count != 4 && reg.count != 8) return fail(Error::RegistrationCount{reg.count});
  const double w = in.sheet_width_pt;
  const double h = in.sheet_height_pt;
  // For size 10 the radius is 5, the arms reach 7.5 and the centre sits 14.59 from the edge, so
  // the arm tips stay 7.09 inside the sheet.
  const double r = reg.size_pt / 2;
  const double a = 1.5 * r;
  const double i = kRegistrationInset + a;
  // The order matters: the four edge midpoints come first and the four corners after them, so a
  // count of 4 takes the midpoints alone.
  const std::array<std::array<double, 2>, 8> centres = {
      {{w / 2, h - i}, {w / 2, i}, {i, h / 2}, {w - i, h / 2}, {i, h - i}, {w - i, h - i}, {i, i}, {w - i, i}}};
  Items items;
  for (auto [cx, cy] : std::span(centres).first(reg.count)) {
    items.push_back(line(cx - a, cy, cx + a, cy, kRegistrationWeight, reg.color));
    items.push_back(line(cx, cy - a, cx, cy + a, kRegistrationWeight, reg.color));
    items.push_back(mark_item::Circle{cx, cy, r, kRegistrationWeight, reg.color});
  }
  return items;
}

// Single inks first, then the three pairs of C, M and Y, then all three together. Values run from
// 0 to 1.
constexpr std::array<Cmyk, 8> kDefaultCmykPatches = {
    {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {1, 1, 0, 0}, {1, 0, 1, 0}, {0, 1, 1, 0}, {1, 1, 1, 0}}};
constexpr std::array<Cmyk, 4> kSolidPatches = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
constexpr std::array<Cmyk, 10> kGrayPatches = {{{0, 0, 0, 0.1},
                                                {0, 0, 0, 0.2},
                                                {0, 0, 0, 0.3},
                                                {0, 0, 0, 0.4},
                                                {0, 0, 0, 0.5},
                                                {0, 0, 0, 0.6},
                                                {0, 0, 0, 0.7},
                                                {0, 0, 0, 0.8},
                                                {0, 0, 0, 0.9},
                                                {0, 0, 0, 1.0}}};

// The returned span views a constant table, so it stays valid after the call. The default preset
// leaves the switch and shares the final return.
std::span<const Cmyk> preset_patches(ColorBarPreset preset) {
  switch (preset) {
    case ColorBarPreset::SolidSwatches: return kSolidPatches;
    case ColorBarPreset::GrayCalibration: return kGrayPatches;
    case ColorBarPreset::DefaultCmyk: break;
  }
  return kDefaultCmykPatches;
}

Items color_bars(const MarkLayoutInput& in) {
  const double w = in.sheet_width_pt;
  const double h = in.sheet_height_pt;
  Items items;
  for (const ColorBarConfig& bar : in.marks.color_bars) {
    // On this role a bar is drawn when it is set for both sides; for other roles the flag makes no
    // difference.
    if (in.role == MasterRole::FrontOnBack && !bar.both_sides) continue;
    std::span<const Cmyk> patches = preset_patches(bar.preset_id);
    const double o = bar.offset_pt;
    for (std::size_t n = 0; n < patches.size(); ++n) {
      // Patches abut, since the step equals their side: the third one starts at 28.35 + 2 × 14.17
      // = 56.69. Nothing shortens a bar on a small sheet; the fit check reports the overhang.
      const double p = kEdgeStart + kPatchSide * static_cast<double>(n);
      Rect rect{0, 0, kPatchSide, kPatchSide};
      // rect.x and rect.y are the lower-left corner, so at the top and right edges the patch side
      // is subtracted along with the offset.
      switch (bar.edge) {
        case SheetEdge::Top: rect.x = p, rect.y = h - o - kPatchSide; break;
        case SheetEdge::Right: rect.x = w - o - kPatchSide, rect.y = p; break;
        case SheetEdge::Bottom: rect.x = p, rect.y = o; break;
        case SheetEdge::Left: rect.x = o, rect.y = p; break;
      }
      items.emplace_back(std::in_place_type<mark_item::Patch>, rect, patches[n]);
    }
  }
  return items;
}

// The start of a text's baseline, with the rotation in degrees.
struct TextStart {
  double x = 0;
  double y = 0;
  double rotation = 0;
};

std::expected<Items, Error> slug_marks(const MarkLayoutInput& in, const SlugConfig& slug) {
  bool inline_bar = std::ranges::any_of(
      slug.fields, [](const SlugField& f) { return std::holds_alternative<slug_field::InlineColorBar>(f); });
  const std::span<const std::string> lines = in.slug_lines;
  // With neither text nor patches the result is empty, and layout_marks then adds no slug layer.
  if (lines.empty() && !inline_bar) return Items{};

  const double f = slug.font_size_pt;
  const double o = slug.offset_pt;
  const double w = in.sheet_width_pt;
  const double h = in.sheet_height_pt;
  // Index of the last line, or 0 without lines, so that the inline patches still get a start
  // position and the subtraction cannot wrap.
  const std::size_t last = std::max<std::size_t>(lines.size(), 1) - 1;
  auto start = [&](std::size_t line) -> TextStart {
    const double i = static_cast<double>(line);
    switch (slug.edge) {
      // The ascent keeps the top of the letters at the offset. With font size 10, offset 5 and a
      // sheet 800 high, the baselines lie at 787, 775 and so on downwards.
      case SheetEdge::Top: return {kEdgeStart, h - o - kAscent * f - kLinePitch * f * i, 0};
      case SheetEdge::Bottom:
        // Lines are counted from the last one, which stands nearest the edge, so the block still
        // reads from top to bottom. With three lines at size 10 and offset 5, the first baseline
        // is at 31 and the last at 7.
        return {kEdgeStart, o + kDescent * f + kLinePitch * f * static_cast<double>(last - line), 0};
      // At the left edge the text reads upwards, at the right edge downwards from near the top. In
      // both cases the letters' tops face the sheet edge and further lines move inwards.
      case SheetEdge::Left: return {o + kAscent * f + kLinePitch * f * i, kEdgeStart, 90};
      case SheetEdge::Right: return {w - o - kAscent * f - kLinePitch * f * i, h - kEdgeStart, -90};
    }
    std::unreachable();
  };

  Items items;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // An empty line draws nothing but keeps its place, because the position comes from the index.
    if (lines[i].empty()) continue;
    TextStart s = start(i);
    items.push_back(mark_item::Text{s.x, s.y, lines[i], f, slug.color, s.rotation});
  }
  if (!inline_bar) return items;

  // Five patches after the last line: C, M, Y, K and all four inks.
  constexpr std::array<Cmyk, 5> kInlinePatches = {
      {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {1, 1, 1, 1}}};
  const TextStart s = start(last);
  double gap = 0;
  // When the last line has text, the patches begin one font size after its end; otherwise they
  // begin where that line would have started.
  if (last < lines.size() && !lines[last].empty()) {
    double width = in.measurer(lines[last], f);
    // The width comes from the caller's measurer, so it is not covered by the check on the input
    // numbers.
    if (!std::isfinite(width)) return fail(Error::NonFiniteInput{});
    gap = width + f;
  }
  // Small type still gets patches 6 wide: at font size 4 the side is 6 and the step 7.
  const double q = std::max(f, kInlinePatchMin);
  const double step = q + kInlinePatchGap * f;
  for (std::size_t k = 0; k < kInlinePatches.size(); ++k) {
    const double d = gap + step * static_cast<double>(k);
    Rect rect{0, 0, q, q};
    // Patches follow the reading direction: to the right, down the right edge or up the left edge.
    // They stand on the baseline towards the letters' tops, which is why the left edge subtracts q
    // from x and the right edge does not.
    switch (slug.edge) {
      case SheetEdge::Top:
      case SheetEdge::Bottom: rect.x = s.x + d, rect.y = s.y; break;
      case SheetEdge::Right: rect.x = s.x, rect.y = s.y - d - q; break;
      case SheetEdge::Left: rect.x = s.x - q, rect.y = s.y + d; break;
    }
    items.push_back(mark_item::Patch{rect, kInlinePatches[k]});
  }
  return items;
}

Items manual_marks(const MarkConfig& marks) {
  enum Segment { Left, Right, Below, Above };
  // Every orientation comes down to two of the four strokes around the mark's point, so the
  // drawing code below needs one case per stroke.
  auto segments = [](ManualMarkOrientation o) -> std::array<Segment, 2> {
    switch (o) {
      case ManualMarkOrientation::Horizontal: return {Left, Right};
      case ManualMarkOrientation::Vertical: return {Below, Above};
      case ManualMarkOrientation::CornerTopLeft: return {Left, Above};
      case ManualMarkOrientation::CornerTopRight: return {Right, Above};
      case ManualMarkOrientation::CornerBottomLeft: return {Left, Below};
      case ManualMarkOrientation::CornerBottomRight: return {Right, Below};
    }
    std::unreachable();
  };
  Items items;
  for (const ManualMark& m : marks.cut.manual_marks) {
    const double x = m.x_pt;
    const double y = m.y_pt;
    const double o = m.offset_pt;
    const double len = m.length_pt;
    // The offset leaves a gap on each side of the point. A horizontal mark at x = 100 with offset
    // 5 and length 10 gives strokes from 85 to 95 and from 105 to 115. These strokes are not
    // clipped against cells.
    for (Segment s : segments(m.orientation)) {
      switch (s) {
        case Left: items.push_back(line(x - o - len, y, x - o, y, m.weight_pt, m.color)); break;
        case Right: items.push_back(line(x + o, y, x + o + len, y, m.weight_pt, m.color)); break;
        case Below: items.push_back(line(x, y - o - len, x, y - o, m.weight_pt, m.color)); break;
        case Above: items.push_back(line(x, y + o, x, y + o + len, m.weight_pt, m.color)); break;
      }
    }
  }
  return items;
}

// ---- Fit check -------------------------------------------------------------------------

struct Box {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  // Stays 0 for circles, patches, texts and cells. A line's box has no thickness of its own, so
  // the weight is carried separately and each test decides how to apply it.
  double grow = 0;  // a line's weight in the overlap test
};

// Fails only for a text whose measured width is not finite; the other kinds are worked out from
// their own numbers.
std::expected<Box, Error> item_box(const MarkItem& item, const TextMeasurer& measurer) {
  if (const auto* l = std::get_if<mark_item::Line>(&item)) {
    return Box{std::min(l->x0, l->x1), std::min(l->y0, l->y1), std::max(l->x0, l->x1), std::max(l->y0, l->y1),
               l->weight_pt};
  }
  if (const auto* c = std::get_if<mark_item::Circle>(&item)) {
    return Box{c->cx - c->r, c->cy - c->r, c->cx + c->r, c->cy + c->r};
  }
  if (const auto* p = std::get_if<mark_item::Patch>(&item)) {
    return Box{p->rect.x, p->rect.y, p->rect.x + p->rect.w, p->rect.y + p->rect.h};
  }
  const auto& t = std::get<mark_item::Text>(item);
  const double w = measurer(t.text, t.font_size_pt);
  if (!std::isfinite(w)) return fail(Error::NonFiniteInput{});
  const double f = t.font_size_pt;
  // Comparing with exact values works because slug_marks sets exactly 0, 90 or -90. Turned text
  // has its ascent to the left or to the right of the baseline, and its width runs along y.
  if (t.rotation_deg == 90) return Box{t.x - kAscent * f, t.y, t.x + kDescent * f, t.y + w};
  if (t.rotation_deg == -90) return Box{t.x - kDescent * f, t.y - w, t.x + kAscent * f, t.y};
  return Box{t.x, t.y - kDescent * f, t.x + w, t.y + kAscent * f};
}

// Each difference is the shared length on one axis, negative when there is a gap, and both axes
// must exceed the tolerance. A vertical line of weight 0.5 that stands 0.3 before a cell gives
// -0.3 + 0.5 = 0.2 across, which counts as an overlap.
bool overlaps(const Box& item, const Box& cell) {
  return std::min(item.x1, cell.x1) - std::max(item.x0, cell.x0) + item.grow > kFitTolerance &&
         std::min(item.y1, cell.y1) - std::max(item.y0, cell.y0) + item.grow > kFitTolerance;
}

// What the fit check holds a layer's ink to, one case a kind: a new layer stops the build
// here until it says. Cut and fold marks stand on the trim lines and their extensions by
// design, so only their place on the sheet is checked; marks placed by hand stand where the
// operator put them.
struct LayerFit {
  // The defaults are the strictest choice, and layer_fit falls back on them for a value outside
  // the enum.
  bool on_sheet = true;
  bool off_cells = true;
};

LayerFit layer_fit(MarkLayerKind kind) {
  switch (kind) {
    case MarkLayerKind::CutLines:
    case MarkLayerKind::CutCorners:
    case MarkLayerKind::Fold:
      return {.on_sheet = true, .off_cells = false};
    case MarkLayerKind::Registration:
    case MarkLayerKind::ColorBars:
    case MarkLayerKind::Slug:
      return {.on_sheet = true, .off_cells = true};
    case MarkLayerKind::Manual:
      return {.on_sheet = false, .off_cells = false};
  }
  return {};
}

std::expected<std::vector<MarkFitIssue>, Error> fit_issues(const MarkLayoutInput& in, const SheetMarks& marks) {
  // Box i belongs to cell i, and that index is what an overlap issue reports.
  std::vector<Box> cells;
  cells.reserve(in.cells.size());
  for (const MarkCell& c : in.cells) {
    cells.push_back({c.trim.x - c.bleed_left, c.trim.y - c.bleed_bottom, c.trim.x + c.trim.w + c.bleed_right,
                     c.trim.y + c.trim.h + c.bleed_top});
  }
  std::vector<MarkFitIssue> issues;
  std::vector<Box> boxes;
  for (const MarkLayer& layer : marks.layers) {
    const LayerFit fit = layer_fit(layer.kind);
    // Layers with nothing to check are skipped before their items are measured.
    if (!fit.on_sheet && !fit.off_cells) continue;
    boxes.clear();
    for (const MarkItem& item : layer.items) {
      auto box = item_box(item, in.measurer);
      if (!box) return std::unexpected(box.error());
      boxes.push_back(*box);
    }
    // Looks at a line's axis and leaves its weight aside, so a full-sheet line from 0 to the sheet
    // height is not reported for reaching the edge. A layer yields one such issue, however many of
    // its items overhang.
    bool outside = std::ranges::any_of(boxes, [&](const Box& b) {
      return b.x0 < -kFitTolerance || b.y0 < -kFitTolerance || b.x1 > in.sheet_width_pt + kFitTolerance ||
             b.y1 > in.sheet_height_pt + kFitTolerance;
    });
    if (fit.on_sheet && outside) issues.push_back(mark_fit::OutsideSheet{layer.kind});

    if (!fit.off_cells) continue;
    // Reports each cell at most once per layer, in cell order.
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (std::ranges::any_of(boxes, [&](const Box& b) { return overlaps(b, cells[i]); })) {
        issues.push_back(mark_fit::OverlapsCell{layer.kind, static_cast<std::uint32_t>(i)});
      }
    }
  }
  return issues;
}

// Whether a mark or a cell's bleed box lies within the printable margin of an edge.
std::expected<bool, Error> inks_printable_margin(const MarkLayoutInput& in, const SheetMarks& marks) {
  // A margin that is not a positive number leaves the whole sheet printable there.
  const auto margin = [](double m) { return m > 0 ? m : 0.0; };
  const core::SheetMargins& p = in.printable_margins;
  // Turns the four margins into the bounds of the printable area; right and top are measured back
  // from the sheet size.
  const double left = margin(p.left), bottom = margin(p.bottom);
  const double right = in.sheet_width_pt - margin(p.right), top = in.sheet_height_pt - margin(p.top);
  // With no margins set there is nothing to violate, so the answer comes before any text is
  // measured.
  if (left == 0 && bottom == 0 && right == in.sheet_width_pt && top == in.sheet_height_pt) return false;
  // Half a line's weight lies beyond its axis.
  const auto within = [&](const Box& b) {
    // With a left margin of 10, a line at 10.2 of weight 0.5 reaches 9.95 and counts as within the
    // margin, although its axis is clear of it.
    const double g = b.grow / 2;
    return b.x0 - g < left - kFitTolerance || b.y0 - g < bottom - kFitTolerance || b.x1 + g > right + kFitTolerance ||
           b.y1 + g > top + kFitTolerance;
  };
  // Cells come first because their boxes need no measuring; a single hit settles the answer.
  for (const MarkCell& c : in.cells) {
    if (within({c.trim.x - c.bleed_left, c.trim.y - c.bleed_bottom, c.trim.x + c.trim.w + c.bleed_right,
                c.trim.y + c.trim.h + c.bleed_top}))
      return true;
  }
  // Goes through all layers, including the manual marks that fit_issues skips.
  for (const MarkLayer& layer : marks.layers) {
    for (const MarkItem& item : layer.items) {
      auto box = item_box(item, in.measurer);
      if (!box) return std::unexpected(box.error());
      if (within(*box)) return true;
    }
  }
  return false;
}

}  // namespace

// Visits the stored case with one overload per kind, so a new kind of error does not compile until
// it has a text here. Cell numbers are printed as stored, counted from 0.
std::string MarkLayoutError::message() const {
  struct Visitor {
    std::string operator()(const NonFiniteInput&) const { return "mark layout input contains a non-finite number"; }
    std::string operator()(const SheetNotPositive&) const { return "sheet size must be positive"; }
    std::string operator()(const NegativeBleed& e) const { return fmt::format("cell {} has a negative bleed", e.cell); }
    std::string operator()(const SpotColour& e) const {
      return fmt::format("spot colours are not supported in {}", e.group);
    }
    std::string operator()(const RegistrationCount& e) const {
      // The cast makes the count print as a number even if its type is a narrow one that would
      // format as a character.
      return fmt::format("registration mark count must be 4 or 8, got {}", static_cast<unsigned>(e.count));
    }
    std::string operator()(const SlugFontSize& e) const {
      return fmt::format("slug font size must be greater than 0 and at most {} pt, got {}",
                         text::display(kMaxFontSizePt), text::display(e.size_pt));
    }
  };
  return std::visit(Visitor{}, detail_);
}

std::expected<MarkLayout, MarkLayoutError> layout_marks(const MarkLayoutInput& in) {
  // Must be the first check: a NaN compares false with everything, so it would slip through the
  // range tests below.
  if (!input_is_finite(in)) return fail(Error::NonFiniteInput{});
  if (in.sheet_width_pt <= 0 || in.sheet_height_pt <= 0) return fail(Error::SheetNotPositive{});
  for (std::size_t i = 0; i < in.cells.size(); ++i) {
    const MarkCell& c = in.cells[i];
    // A negative bleed would put the bleed box inside the trim, and cut lines could then run into
    // the product.
    if (c.bleed_left < 0 || c.bleed_right < 0 || c.bleed_top < 0 || c.bleed_bottom < 0) {
      return fail(Error::NegativeBleed{static_cast<std::uint32_t>(i)});
    }
  }
  if (auto group = spot_colour_group(in.marks)) return fail(Error::SpotColour{std::move(*group)});
  // Stated as the accepted range and negated, so that whatever fails to lie in it is refused.
  if (const auto& slug = in.marks.slug; slug && !(slug->font_size_pt > 0 && slug->font_size_pt <= kMaxFontSizePt)) {
    return fail(Error::SlugFontSize{slug->font_size_pt});
  }

  const MarkConfig& m = in.marks;
  MarkLayout layout;
  // Layers appear in the order of the calls below, and one without items is left out, so a layer
  // in the result has at least one item.
  auto add = [&](MarkLayerKind kind, Items items) {
    if (!items.empty()) layout.marks.layers.push_back({kind, std::move(items)});
  };
  // Cut and fold marks never ink a cell: only what lies outside every bleed box is drawn,
  // the L corner marks also the offset away from every box, not only their own cell's.
  // A fold line, or a whole cut layer, left without room is a fit issue.
  std::vector<MarkFitIssue> no_room;
  // Two lists on purpose: folds are drawn as fold marks, while uncut also holds the product
  // joints, which keep cut lines away but get no fold mark.
  const std::vector<FoldLine> folds = side_folds(in);
  const std::vector<FoldLine> uncut = with_product_joints(in.cells, folds);
  const double w = in.sheet_width_pt, h = in.sheet_height_pt;
  // Built once without clearance and shared by the cut lines, the crosses and the fold marks.
  const CellBoxes boxes(in.cells, 0, w, h);
  auto add_cut = [&](MarkLayerKind kind, Items items, const CellBoxes& clear_of) {
    Clipped clipped = outside_cells(std::move(items), clear_of, uncut);
    // A cut layer may lose single lines without complaint; the issue is raised when nothing is
    // left and at least one line was lost to the cells rather than to a fold.
    if (clipped.items.empty() && clipped.lost > 0) no_room.push_back(mark_fit::NoRoom{kind});
    add(kind, std::move(clipped.items));
  };
  if (m.cut.full_sheet_lines) add_cut(MarkLayerKind::CutLines, cut_lines(in, *m.cut.full_sheet_lines), boxes);
  if (const auto& corners = m.cut.corner_marks) {
    // Crosses sit on the corner itself, so they need no distance; a negative offset counts as 0
    // rather than shrinking the boxes.
    const double clearance = corners->style == MarkLineStyle::CrossPlus ? 0 : std::max(corners->offset_pt, 0.0);
    // Holds the enlarged boxes alive while add_cut works with a reference to them, and stays empty
    // when the shared boxes will do.
    std::optional<CellBoxes> grown;
    add_cut(MarkLayerKind::CutCorners, corner_marks(in, *corners),
            clearance > 0 ? grown.emplace(in.cells, clearance, w, h) : boxes);
  }
  if (m.fold) {
    // The list of folds to avoid must be empty here, or each fold mark would be dropped for lying
    // on its own fold. Unlike with cut marks, one fully covered line is enough for an issue, and
    // several still give one.
    Clipped clipped = outside_cells(fold_marks(in, *m.fold, folds), boxes, {});
    if (clipped.lost > 0) no_room.push_back(mark_fit::NoRoom{MarkLayerKind::Fold});
    add(MarkLayerKind::Fold, std::move(clipped.items));
  }
  if (m.registration) {
    auto items = registration_marks(in, *m.registration);
    if (!items) return std::unexpected(items.error());
    add(MarkLayerKind::Registration, std::move(*items));
  }
  // Needs no condition: without bars the item list is empty and add skips it.
  add(MarkLayerKind::ColorBars, color_bars(in));
  if (m.slug) {
    auto items = slug_marks(in, *m.slug);
    if (!items) return std::unexpected(items.error());
    add(MarkLayerKind::Slug, std::move(*items));
  }
  add(MarkLayerKind::Manual, manual_marks(m));

  // Measures the clipped items, so pieces already removed over the cells raise no further issue.
  auto issues = fit_issues(in, layout.marks);
  if (!issues) return std::unexpected(issues.error());
  auto in_margin = inks_printable_margin(in, layout.marks);
  if (!in_margin) return std::unexpected(in_margin.error());
  layout.inks_printable_margin = *in_margin;
  // Issues about missing room come first, followed by those of the fit check in layer order.
  layout.fit_issues = std::move(no_room);
  layout.fit_issues.insert(layout.fit_issues.end(), issues->begin(), issues->end());
  return layout;
}

std::vector<FoldLine> fold_mark_lines(const FoldMarkConfig& fold, double sheet_width_pt, double sheet_height_pt) {
  std::vector<FoldLine> lines;
  lines.reserve(fold.additional_positions_pt.size());
  for (double p : fold.additional_positions_pt) {
    // A bare position does not name its axis, so it counts as vertical unless it fits the height
    // alone. On a sheet of 600 by 800, 300 is vertical and 700 horizontal; 900 fits neither way
    // and stays vertical, off the sheet.
    const bool horizontal = p >= 0 && p <= sheet_height_pt && p > sheet_width_pt;
    lines.push_back({horizontal ? FoldAxis::Horizontal : FoldAxis::Vertical, p});
  }
  return lines;
}

// Edges near either end of the sheet are dropped before the merging, so they cannot shift the mean
// of a group. With an extent of 600, an interval from 1 to 300 leaves just 300.
std::vector<double> trim_edge_lines(std::span<const Interval> intervals, double extent) {
  std::vector<double> edges;
  edges.reserve(2 * intervals.size());
  for (const Interval& iv : intervals) {
    for (double edge : {iv.start, iv.end})
      if (std::abs(edge) > kSheetEdgeMargin && std::abs(edge - extent) > kSheetEdgeMargin) edges.push_back(edge);
  }
  return cluster_positions(std::move(edges));
}

std::vector<double> cluster_positions(std::vector<double> values) {
  // Grouping compares neighbours, so equal or close values have to stand side by side.
  std::ranges::sort(values);
  std::vector<double> means;
  std::size_t run = 0;
  // Runs one step past the end so that the last group is closed as well; an empty input skips the
  // loop and gives an empty result.
  for (std::size_t i = 1; i <= values.size(); ++i) {
    // Each value is compared with the one before it, not with the start of the group, so a chain
    // may span more than the tolerance: 10, 10.4 and 10.8 become one line at 10.4.
    if (i < values.size() && values[i] - values[i - 1] <= kGutterTolerance) continue;
    double sum = 0;
    for (std::size_t j = run; j < i; ++j) sum += values[j];
    means.push_back(sum / static_cast<double>(i - run));
    run = i;
  }
  return means;
}

}  // namespace folv::plan
