/*
 * Turns the slots of a sheet into a grid of columns and rows and packs the placed cells into it as
 * one centred block. The constructor fixes each slot's column and row once; pack then measures
 * both sides into shared bands, lays the bands out from the left and from the top, and centres
 * each cell in its frame. Slots, front cells and back cells are matched by list index, so the
 * three lists must keep the same order. The free functions prepare the layout before packing and
 * record the outcome in the plan afterwards.
 */
#include "block_packing.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "folv/core/job.hpp"
#include "sheet_grid.hpp"
#include "units.hpp"

namespace folv::plan {

namespace {

constexpr double kSameEdge = 0.5;  // slot edges this close lie in one column or row
constexpr double kFitTolerance = 0.01;

// The index of `value` among the ascending, clustered `edges`.
std::uint32_t band_of(const std::vector<double>& edges, double value) {
  // Starting the search kSameEdge below the value finds the edge that began its cluster: with
  // edges 10 and 60, the value 10.3 looks for the first edge from 9.8 on and gets band 0.
  auto it = std::lower_bound(edges.begin(), edges.end(), value - kSameEdge);
  return static_cast<std::uint32_t>(std::min<std::ptrdiff_t>(it - edges.begin(), edges.size() - 1));
}

std::vector<double> clustered(std::vector<double> values) {
  std::ranges::sort(values);
  std::vector<double> out;
  for (double v : values)
    if (out.empty() || v - out.back() > kSameEdge) out.push_back(v);
  return out;
}

// The transform's offset and both rectangles must shift by the same amount, or the page would no
// longer sit in its trim.
CellMove move(PlacedCell& cell, double dx, double dy) {
  cell.transform.e += dx;
  cell.transform.f += dy;
  cell.cell_rect_pt.x += dx;
  cell.cell_rect_pt.y += dy;
  cell.trim_rect_pt.x += dx;
  cell.trim_rect_pt.y += dy;
  return {dx, dy};
}

// A cell whose rectangle its master fixes keeps its place.
bool fixed(std::span<const core::CellDef> cells, std::size_t i) {
  return i < cells.size() && cells[i].rect_override_pt.has_value();
}

}  // namespace

BlockPacker::BlockPacker(const Layout& layout) : layout_(layout) {
  // An upright sheet turned on its long edge, or a wide one tumbled, exchanges left and right; the
  // other two cases exchange top and bottom.
  if (layout.back_tumbled) mirror_x_ = (layout.sheet.w <= layout.sheet.h) != *layout.back_tumbled;
  std::vector<double> xs, tops;
  xs.reserve(layout.slots.size());
  tops.reserve(layout.slots.size());
  for (const core::Rect& slot : layout.slots) {
    xs.push_back(slot.x);
    // Negating the top edge makes the ascending sort run down the sheet: tops at 800 and 400
    // become -800 and -400, so the higher one is row 0.
    tops.push_back(-(slot.y + slot.h));  // rows count from the top
  }
  const std::vector<double> columns = clustered(std::move(xs));
  const std::vector<double> rows = clustered(std::move(tops));
  columns_ = static_cast<std::uint32_t>(columns.size());
  rows_ = static_cast<std::uint32_t>(rows.size());
  places_.reserve(layout.slots.size());
  for (const core::Rect& slot : layout.slots)
    places_.push_back({band_of(columns, slot.x), band_of(rows, -(slot.y + slot.h))});
}

// Needs at least one slot, as the first and last bands are read. Cells beyond the slots, and cells
// with a fixed rectangle, are neither measured nor moved.
PackedBlock BlockPacker::pack(std::vector<PlacedCell>& front, std::vector<PlacedCell>& back) const {
  std::vector<Band> cols(columns_), rows(rows_);
  const std::size_t n = std::min(front.size(), places_.size());
  const auto grow = [](Band& band, double trim, double before, double after) {
    band.trim = std::max(band.trim, trim);
    band.bleed_before = std::max(band.bleed_before, before);
    band.bleed_after = std::max(band.bleed_after, after);
  };

  // Both sides must be measured before anything moves, since a wide back cell also widens the
  // column of its front.
  for (std::size_t i = 0; i < n; ++i) {
    const Place p = places_[i];
    if (!fixed(layout_.front_cells, i)) {
      const PlacedCell& cell = front[i];
      const core::Bleed& e = cell.effective_bleed;
      grow(cols[p.column], cell.trim_rect_pt.w, e.left, e.right);
      grow(rows[p.row], cell.trim_rect_pt.h, e.top, e.bottom);
    }
    if (i < back.size() && !fixed(layout_.back_cells, i)) {
      // Seen from the front, a back cell's sides are mirrored along one axis.
      const PlacedCell& cell = back[i];
      const core::Bleed& e = cell.effective_bleed;
      grow(cols[p.column], cell.trim_rect_pt.w, mirror_x_ ? e.right : e.left, mirror_x_ ? e.left : e.right);
      grow(rows[p.row], cell.trim_rect_pt.h, mirror_x_ ? e.top : e.bottom, mirror_x_ ? e.bottom : e.top);
    }
  }

  const core::Rect& area = layout_.area;
  // Only the outermost bleeds add to the size; those between neighbours lie within the gaps. Two
  // columns with 100 of trim, 3 of bleed and a gap of 6 come to 3 + 100 + 6 + 100 + 3 = 212.
  double width = cols.front().bleed_before + cols.back().bleed_after + layout_.gap_h * (columns_ - 1);
  for (const Band& c : cols) width += c.trim;
  double height = rows.front().bleed_before + rows.back().bleed_after + layout_.gap_v * (rows_ - 1);
  for (const Band& r : rows) height += r.trim;

  PackedBlock block;
  // A block larger than the area gets a negative slack here and overhangs equally on both sides;
  // note_block warns about it.
  block.extent = {area.x + (area.w - width) / 2, area.y + (area.h - height) / 2, width, height};
  // Where the earlier layout stood the block: with the ink below and above its bleed (the
  // corner marks), on the margin when it fitted with them, else centred with them.
  double stood_dy = 0;
  if (layout_.stood_at_gripper) {
    const auto reach = [&](double bleed) {
      return std::max({layout_.marks_beyond_bleed, layout_.marks_beyond_trim - bleed, 0.0});
    };
    const double below = reach(rows.back().bleed_after), above = reach(rows.front().bleed_before);
    const double inked = below + height + above;
    const double stood_y = inked <= area.h + kFitTolerance ? area.y + below : area.y + (area.h - inked) / 2 + below;
    // With an area 500 high from 0, a block of 400 and marks reaching 10 at each end, the block
    // stood at 10 and now stands at 50, a move of 40.
    stood_dy = block.extent.y - stood_y;
  }
  // The left trim edge of each column and the top trim edge of each row.
  std::vector<double> left(columns_), top(rows_);
  double x = block.extent.x + cols.front().bleed_before;
  for (std::uint32_t c = 0; c < columns_; ++c) {
    left[c] = x;
    x += cols[c].trim + layout_.gap_h;
    if (c + 1 < columns_) block.column_gaps.push_back(x - layout_.gap_h / 2);
  }
  // Heights count upwards, so rows start at the top trim edge and y falls from row to row.
  double y = block.extent.y + block.extent.h - rows.front().bleed_before;
  for (std::uint32_t r = 0; r < rows_; ++r) {
    top[r] = y;
    y -= rows[r].trim + layout_.gap_v;
    if (r + 1 < rows_) block.row_gaps.push_back(y + layout_.gap_v / 2);
  }

  const auto centre_in = [](PlacedCell& cell, const core::Rect& frame) {
    const core::Rect& t = cell.trim_rect_pt;
    return move(cell, frame.x + frame.w / 2 - (t.x + t.w / 2), frame.y + frame.h / 2 - (t.y + t.h / 2));
  };
  // Sized to all front cells, so that the indexes still match where a cell was not moved.
  block.front_moves.resize(front.size());
  if (layout_.stood_at_gripper) block.moves_from_gripper.resize(front.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Place p = places_[i];
    // The frame is as large as the band's largest trim; a smaller cell is centred in it and keeps
    // slack around it.
    const core::Rect frame{left[p.column], top[p.row] - rows[p.row].trim, cols[p.column].trim, rows[p.row].trim};
    if (!fixed(layout_.front_cells, i)) {
      block.front_moves[i] = centre_in(front[i], frame);
      if (layout_.stood_at_gripper) block.moves_from_gripper[i] = {0, stood_dy};
    }
    // The back is checked for a fixed rectangle on its own, so it can move while its front stays,
    // and the reverse.
    if (i < back.size() && !fixed(layout_.back_cells, i))
      centre_in(back[i], back_rect(frame, layout_.sheet, layout_.back_tumbled.value_or(false)));
  }
  return block;
}

// The slots and both masters' cells are held as views, so their storage must outlive the layout
// and a packer made from it.
BlockPacker::Layout grid_block_layout(const core::Job& job, std::span<const core::Rect> slots,
                                      const core::Master& back) {
  BlockPacker::Layout layout;
  layout.slots = slots;
  layout.area = usable_rect(job);
  note_earlier_stand(layout, job, back);
  layout.sheet = sheet_size(job);
  layout.gap_h = job.gutter.h;
  layout.gap_v = job.gutter.v;
  if (job.duplex) layout.back_tumbled = *job.duplex == core::Duplex::ShortEdge;
  layout.front_cells = job.master_front.cells;
  layout.back_cells = back.cells;
  return layout;
}

void note_earlier_stand(BlockPacker::Layout& layout, const core::Job& job, const core::Master& back) {
  layout.stood_at_gripper = job.gripper_anchor == core::GripperAnchor::GripperSide;
  for (const core::Master* master : {&job.master_front, &back}) {
    const std::optional<core::MarkStyle>& corners = master->marks.cut.corner_marks;
    // A length or offset that is not finite would spoil the reach, so such marks are passed over.
    if (!corners || !std::isfinite(corners->length_pt) || !std::isfinite(corners->offset_pt)) continue;
    if (corners->style == core::MarkLineStyle::CrossPlus) {
      layout.marks_beyond_trim = std::max(layout.marks_beyond_trim, corners->length_pt);
    } else {
      // Measured from the bleed: an offset of 6 and a length of 12 reach 18. The larger reach of
      // the two masters counts for both sides.
      layout.marks_beyond_bleed =
          std::max(layout.marks_beyond_bleed, std::max(corners->offset_pt, 0.0) + std::max(corners->length_pt, 0.0));
    }
  }
}

void note_block(Plan& plan, std::uint32_t sheet, const PackedBlock& block, const BlockPacker::Layout& layout) {
  const core::Rect& e = block.extent;
  const core::Rect& a = layout.area;
  if (!plan.block) {
    // The margins run top, right, bottom, left, measured from the sheet's edges to the block's
    // bleed.
    plan.block = BlockLayout{layout.gap_h, layout.gap_v,
                             core::SheetMargins{layout.sheet.h - e.y - e.h, layout.sheet.w - e.x - e.w, e.y, e.x},
                             block.front_moves, block.moves_from_gripper};
  }
  // The tolerance keeps rounding in the centring from raising a warning for a block that just
  // fills the area.
  const bool fits = e.x >= a.x - kFitTolerance && e.y >= a.y - kFitTolerance &&
                    e.x + e.w <= a.x + a.w + kFitTolerance && e.y + e.h <= a.y + a.h + kFitTolerance;
  if (!fits) plan.warnings.push_back(plan_warning::BlockDoesNotFit{sheet});
}

void note_evened_margins(Plan& plan, std::uint32_t sheet, const core::Rect& usable, const core::Rect& even,
                         bool across_width) {
  const bool evened = across_width
                          ? std::abs(usable.x - even.x) > kFitTolerance || std::abs(usable.w - even.w) > kFitTolerance
                          : std::abs(usable.y - even.y) > kFitTolerance || std::abs(usable.h - even.h) > kFitTolerance;
  if (!evened) return;
  // One notice stands for the whole plan, even if a later sheet is evened along the other axis.
  const bool told = std::ranges::any_of(
      plan.notices, [](const PlanNotice& n) { return std::holds_alternative<plan_notice::MarginsEvened>(n); });
  if (told) return;
  plan.notices.push_back(
      plan_notice::MarginsEvened{sheet, across_width, (across_width ? even.x : even.y) / points_per_mm});
}

}  // namespace folv::plan
