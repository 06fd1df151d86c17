#include "folv/plan/carry_over.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "folv/core/job.hpp"
#include "folv/plan/planner.hpp"

namespace folv::plan {

namespace {

constexpr double kCarrySlack = 0.01;
// A mark's reference point this close to a trim's edge marks that edge.
constexpr double kOnEdge = 0.5;

// A cell of the first sheet's front as it stands packed, and as an earlier layout stood
// it: in its slot, or in the block standing at the gripper.
struct MovedCell {
  std::uint32_t cell_index = 0;
  core::Rect packed;
  core::Rect earlier;
  CellMove move;
};

bool lies_within(const core::Rect& inner, const core::Rect& outer) {
  return inner.x >= outer.x - kCarrySlack && inner.y >= outer.y - kCarrySlack &&
         inner.x + inner.w <= outer.x + outer.w + kCarrySlack && inner.y + inner.h <= outer.y + outer.h + kCarrySlack;
}

bool on_edge(double x, double y, const core::Rect& r) {
  const bool across = x >= r.x - kOnEdge && x <= r.x + r.w + kOnEdge;
  const bool along = y >= r.y - kOnEdge && y <= r.y + r.h + kOnEdge;
  const bool on_vertical = std::abs(x - r.x) <= kOnEdge || std::abs(x - r.x - r.w) <= kOnEdge;
  const bool on_horizontal = std::abs(y - r.y) <= kOnEdge || std::abs(y - r.y - r.h) <= kOnEdge;
  return (on_vertical && along) || (on_horizontal && across);
}

bool moved(const CellMove& m) { return std::abs(m.dx) > kCarrySlack || std::abs(m.dy) > kCarrySlack; }

// The first sheet's front of the job's plan with how far its cells lie from where each
// earlier layout stood them; none when it does not plan as a block.
struct PackedFront {
  std::vector<PlacedCell> cells;
  BlockLayout block;
};

std::optional<PackedFront> packed_front(const core::Job& job) {
  auto planned = make_planner(job)->plan(job);
  if (!planned || planned->sheets.empty() || !planned->block) return std::nullopt;
  return PackedFront{std::move(planned->sheets.front().front), std::move(*planned->block)};
}

// The cells as packed and as an earlier layout stood them, `moves` away.
std::vector<MovedCell> moved_from(const std::vector<PlacedCell>& front, const std::vector<CellMove>& moves) {
  std::vector<MovedCell> cells;
  for (std::size_t i = 0; i < front.size() && i < moves.size(); ++i) {
    if (front[i].hidden) continue;
    const core::Rect& t = front[i].trim_rect_pt;
    cells.push_back({front[i].cell_index, t, {t.x - moves[i].dx, t.y - moves[i].dy, t.w, t.h}, moves[i]});
  }
  return cells;
}

// The cell `index` names, if it is on the first sheet's front.
const MovedCell* cell_of(std::optional<std::uint32_t> index, const std::vector<MovedCell>& cells) {
  if (!index) return nullptr;
  for (const MovedCell& cell : cells)
    if (cell.cell_index == *index) return &cell;
  return nullptr;
}

// A data-merge field or barcode of one cell, with the cell it names.
struct CellBox {
  core::Rect* rect = nullptr;
  const MovedCell* cell = nullptr;
};

std::vector<CellBox> cell_boxes(core::Job& job, const std::vector<MovedCell>& cells) {
  std::vector<CellBox> boxes;
  if (!job.vdp) return boxes;
  const auto add = [&](core::Rect& rect, std::optional<std::uint32_t> index) {
    if (const MovedCell* cell = cell_of(index, cells)) boxes.push_back({&rect, cell});
  };
  for (core::FieldBinding& field : job.vdp->fields) {
    if (auto* overlay = std::get_if<core::field_binding::Overlay>(&field)) add(overlay->rect_pt, overlay->cell_index);
  }
  for (core::BarcodeField& barcode : job.vdp->barcodes) add(barcode.rect_pt, barcode.cell_index);
  return boxes;
}

// Whether the job's boxes were laid out on the cells as the earlier layout stood them: some
// lies on its card there and not as packed, and none on its card as packed alone. Then
// every box on its earlier card moves with it, also one that its packed card would hold
// where it is. Where every such box lies on both, how far the farthest would move.
CarryOver carry_boxes(core::Job& job, const std::vector<MovedCell>& cells) {
  std::vector<CellBox> carried;
  bool evidence = false;
  double farthest = 0;
  for (const CellBox& box : cell_boxes(job, cells)) {
    const bool on_earlier = lies_within(*box.rect, box.cell->earlier);
    const bool on_packed = lies_within(*box.rect, box.cell->packed);
    if (on_packed && !on_earlier) return {};
    if (!on_earlier || !moved(box.cell->move)) continue;
    evidence = evidence || !on_packed;
    farthest = std::max(farthest, std::hypot(box.cell->move.dx, box.cell->move.dy));
    carried.push_back(box);
  }
  if (!evidence) return {.moved = 0, .unsure_by_pt = farthest};
  for (const CellBox& box : carried) {
    box.rect->x += box.cell->move.dx;
    box.rect->y += box.cell->move.dy;
  }
  return {.moved = static_cast<std::uint32_t>(carried.size())};
}

bool carry_mark(core::ManualMark& mark, const std::vector<MovedCell>& cells) {
  for (const MovedCell& cell : cells)
    if (on_edge(mark.x_pt, mark.y_pt, cell.packed)) return false;
  for (const MovedCell& cell : cells) {
    if (!moved(cell.move) || !on_edge(mark.x_pt, mark.y_pt, cell.earlier)) continue;
    mark.x_pt += cell.move.dx;
    mark.y_pt += cell.move.dy;
    return true;
  }
  return false;
}

bool has_placements(const core::Job& job) {
  return (job.vdp && (!job.vdp->fields.empty() || !job.vdp->barcodes.empty())) ||
         !job.master_front.marks.cut.manual_marks.empty();
}

}  // namespace

CarryOver carry_over_to_packed_cells(core::Job& job, StoredLayout stored) {
  if (!has_placements(job)) return {};
  const auto front = packed_front(job);
  if (!front) return {};
  // The earlier layouts, oldest first: the one that the job's placements show is carried
  // over; failing that, the first that they fit as well as the packed cells is the doubt.
  CarryOver unsure;
  const std::vector<CellMove> none;
  const std::vector<CellMove>& from_slots = stored == StoredLayout::Unknown ? front->block.front_moves : none;
  for (const auto* moves : {&from_slots, &front->block.moves_from_gripper}) {
    const std::vector<MovedCell> cells = moved_from(front->cells, *moves);
    if (cells.empty()) continue;
    CarryOver carried = carry_boxes(job, cells);
    for (core::ManualMark& mark : job.master_front.marks.cut.manual_marks) carried.moved += carry_mark(mark, cells);
    if (carried.moved > 0) return {.moved = carried.moved};
    if (unsure.unsure_by_pt == 0) unsure.unsure_by_pt = carried.unsure_by_pt;
  }
  return unsure;
}

}  // namespace folv::plan
