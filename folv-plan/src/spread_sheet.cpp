/*
 * Plans sheets with two pages on each side: the nested sheets of a folded section, and the
 * half-form sheet for one or two leftover pages. prepare_spread comes first, as its SpreadContext
 * carries the halves, the page sequence and the input index the other steps read. Each planner
 * then builds the front cells, derives the back from them with mirror_spread_cells, fills both
 * sides through place_side_cells and hands them to pack_spread for block packing, folds and creep.
 * A placement error ends the sheet and is passed up, while pack_spread reports through notes and
 * warnings in the plan.
 */
#include "spread_sheet.hpp"

#include <array>
#include <variant>

#include "block_packing.hpp"
#include "creep.hpp"
#include "folv/core/job.hpp"
#include "folv/plan/folding_turn.hpp"
#include "folv/plan/job_kinds.hpp"
#include "planner_fail.hpp"
#include "position_list.hpp"

namespace folv::plan {

namespace {

// The trim-to-trim gap at the spine: a perfect-bound body keeps the typed gutter there for
// its spine; the pages of a folded section meet at the fold.
double spine_gap(const core::Job& job, bool stacked) {
  if (!job_needs(job).spine_gap) return 0;
  // The gap is measured across the fold: stacked halves fold along a horizontal line, so the
  // vertical gutter separates them.
  return stacked ? job.gutter.v : job.gutter.h;
}

// The fold of a packed spread on its front, and where it lies on the back.
struct Folds {
  FoldLine front;
  // Same as front when the sheet is not turned by any edge.
  FoldLine back;
};

Folds folds_of(const PackedBlock& block, bool stacked, core::Size sheet, std::optional<core::Duplex> edge) {
  // Reading front() requires the packed block to have a gap between its two rows or columns; an
  // empty list here would be undefined behaviour.
  const FoldLine front = stacked ? FoldLine{FoldAxis::Horizontal, block.row_gaps.front()}
                                 : FoldLine{FoldAxis::Vertical, block.column_gaps.front()};
  return {front, edge ? back_fold(front, sheet, *edge == core::Duplex::ShortEdge) : front};
}

// Whether the two halves of a sheet are folded together or cut apart.
enum class Join { Fold, Cut };

// Packs the two pages of each side of a spread sheet into the usable area: folded pages meet at the fold (or stand the spine gap apart), cut ones stand
// the typed gutter apart; then moves them by the creep and notes the block in the plan.
void pack_spread(const SpreadContext& context, PlannedSheet& sheet, std::optional<core::Duplex> edge,
                 const core::Master& back_master, std::uint32_t n, std::span<const SpreadCell> front,
                 std::span<const SpreadCell> back, Creep creep, Join join, Plan& plan) {
  const core::Job& job = context.job;
  const bool stacked = context.halves.stacked;
  // Slots stand in reading order, matching cell indexes 0 and 1 of the front cells. Read right to
  // left, slot 0 is the right or lower half.
  const std::array slots{context.halves.first, context.halves.second};
  BlockPacker::Layout layout;
  layout.slots = slots;
  layout.area = usable_rect(job);
  layout.sheet = sheet_size(job);
  note_earlier_stand(layout, job, back_master);
  // A half-form sheet's back comes from the front's plate, turned or tumbled: only a layout
  // symmetric about the line it turns on registers.
  if (sheet.half_form != core::HalfForm::None && edge) {
    // True when the turn is about the vertical line x = W / 2. A 300 × 400 sheet turned on its
    // long edge gives true, on its short edge false; for a 400 × 300 sheet the answers swap.
    const bool across_width = (layout.sheet.w <= layout.sheet.h) != (*edge == core::Duplex::ShortEdge);
    const core::Rect usable = layout.area;
    layout.area = turn_symmetric(usable, layout.sheet, across_width);
    note_evened_margins(plan, sheet.index, usable, layout.area, across_width);
    // Evening the upper and lower margins can lift the area's bottom edge, whereas evening left
    // and right leaves it where it was, so the flag is cleared in the first case alone.
    if (!across_width) layout.stood_at_gripper = false;
  }
  const double typed = stacked ? job.gutter.v : job.gutter.h;
  (stacked ? layout.gap_v : layout.gap_h) = join == Join::Fold ? spine_gap(job, stacked) : typed;
  if (edge) layout.back_tumbled = *edge == core::Duplex::ShortEdge;
  layout.front_cells = job.master_front.cells;
  layout.back_cells = back_master.cells;
  // Both sides are packed together, so their cells must have been placed before this call. The
  // fold positions below come from the resulting block.
  const PackedBlock block = BlockPacker(layout).pack(sheet.front, sheet.back);
  note_block(plan, sheet.index, block, layout);
  // A cut sheet has no fold, so fold lines, the upside-down warning and creep are skipped. Its
  // block is already noted by now, as for a folded sheet.
  if (join == Join::Cut) return;
  const Folds folds = folds_of(block, stacked, layout.sheet, edge);
  sheet.folds_front = {folds.front};
  if (!sheet.back.empty()) sheet.folds_back = {folds.back};
  if (edge && !sheet.back.empty() && turned_across_fold(layout.sheet, *edge, stacked))
    plan.warnings.push_back(plan_warning::BacksUpsideDown{sheet.index});
  if (creep == Creep::Off) return;
  const CreepAxis axis = stacked ? CreepAxis::Vertical : CreepAxis::Horizontal;
  // place_side_cells returns one cell per SpreadCell in the same order, so index i pairs a placed
  // cell with its slot. Slots count from 1, apply_creep is given them from 0. Creep follows
  // packing because it needs the fold's packed position.
  for (std::size_t i = 0; i < sheet.front.size(); ++i)
    apply_creep(sheet.front[i], front[i].slot - 1, n, job.creep, axis, folds.front.position_pt);
  // The back is moved relative to the fold as it lies on the back, not the front's.
  for (std::size_t i = 0; i < sheet.back.size(); ++i)
    apply_creep(sheet.back[i], back[i].slot - 1, n, job.creep, axis, folds.back.position_pt);
}

}  // namespace

std::expected<SpreadContext, core::CoreError> prepare_spread(const core::Job& job) {
  // Creep settings are checked here because pack_spread applies them later without a way to return
  // an error.
  if (auto valid = validate_creep(job.creep); !valid) return std::unexpected(std::move(valid.error()));
  if (job.inputs.empty()) return fail("no inputs");
  auto halves = usable_area(job);
  if (!halves) return std::unexpected(std::move(halves.error()));
  return SpreadContext{job, InputIndex(job.inputs), page_sequence(job), *halves};
}

std::vector<SpreadCell> mirror_spread_cells(core::Size sheet, std::vector<SpreadCell> cells,
                                            std::optional<core::Duplex> edge) {
  for (auto& cell : cells) {
    // Without an edge the rectangle stays put, but the slot below is still exchanged.
    if (edge) cell.rect = back_rect(cell.rect, sheet, *edge == core::Duplex::ShortEdge);
    // Slots pair up as (1, 2), (3, 4) and so on, the two pages of one leaf: 7 becomes 8 and 8
    // becomes 7. Slots must start at 1, as 0 would wrap around.
    cell.slot = cell.slot % 2 == 1 ? cell.slot + 1 : cell.slot - 1;
  }
  return cells;
}

std::expected<std::vector<PlacedCell>, core::CoreError> place_side_cells(const SpreadContext& context,
                                                                         std::span<const SpreadCell> cells,
                                                                         std::span<const Position> positions,
                                                                         const core::Master& master) {
  const auto n = static_cast<std::uint32_t>(positions.size());
  std::vector<PlacedCell> placed;
  placed.reserve(cells.size());
  for (const SpreadCell& cell : cells) {
    // A slot outside the section becomes a blank rather than an out-of-range read.
    const Position position = cell.slot >= 1 && cell.slot <= n ? positions[cell.slot - 1] : std::nullopt;
    auto out = place_position(cell.rect, context.job, context.inputs, master.cells, cell.cell_index, context.sequence,
                              position);
    if (!out) return std::unexpected(std::move(out.error()));
    placed.push_back(std::move(*out));
  }
  return placed;
}

std::expected<PlannedSheet, core::CoreError> plan_booklet_sheet(const SpreadContext& context, std::uint32_t index,
                                                                std::uint32_t i, std::span<const Position> positions,
                                                                Plan& plan) {
  const core::Job& job = context.job;
  const auto n = static_cast<std::uint32_t>(positions.size());
  // For n = 8, sheet 0 has 8 and 1 in front with 7 and 2 behind, and sheet 1 has 6 and 3 with 5
  // and 4 behind. This needs n to be a multiple of 4 and i below n / 4: i = 2 would give 4 and 5 a
  // second time.
  const std::vector<SpreadCell> front{{context.halves.first, n - 2 * i, 0}, {context.halves.second, 2 * i + 1, 1}};
  const std::vector<SpreadCell> back = mirror_spread_cells(sheet_size(job), front, job.duplex);
  PlannedSheet sheet;
  sheet.index = index;
  const core::Master back_cells_master = back_master(job, job.duplex);
  auto front_cells = place_side_cells(context, front, positions, job.master_front);
  if (!front_cells) return std::unexpected(std::move(front_cells.error()));
  sheet.front = std::move(*front_cells);
  auto back_cells = place_side_cells(context, back, positions, back_cells_master);
  if (!back_cells) return std::unexpected(std::move(back_cells.error()));
  sheet.back = std::move(*back_cells);
  pack_spread(context, sheet, job.duplex, back_cells_master, n, front, back, Creep::On, Join::Fold, plan);
  return sheet;
}

std::expected<PlannedSheet, core::CoreError> plan_half_form_sheet(const SpreadContext& context, std::uint32_t index,
                                                                  std::uint32_t first, std::uint32_t remainder,
                                                                  Plan& plan) {
  const core::Job& job = context.job;
  // Without this check the choice of edge below would treat None like a short-edge turn.
  if (job.half_form == core::HalfForm::None) return fail("half-form sheet requested without a half-form mode");
  // Slots 1 and 2 index this pair, not the whole sequence: first = 7 gives pages 7 and 8, or 7 and
  // a blank when one page remains.
  const std::vector<Position> pair{first, remainder == 2 ? Position{first + 1} : std::nullopt};
  const std::vector<Position> blanks(2);
  // The half-form mode alone decides the edge; job.duplex is not consulted for this sheet.
  const core::Duplex edge =
      job.half_form == core::HalfForm::WorkTurn ? core::Duplex::LongEdge : core::Duplex::ShortEdge;
  // Mirroring puts slot 2 behind slot 1 and slot 1 behind slot 2, so with two pages the cut yields
  // two copies of the same leaf.
  const std::vector<SpreadCell> front{{context.halves.first, 1, 0}, {context.halves.second, 2, 1}};
  const std::vector<SpreadCell> back = mirror_spread_cells(sheet_size(job), front, edge);
  PlannedSheet sheet;
  sheet.index = index;
  // Has to be set before pack_spread, which reads it to decide whether the margins must be evened.
  sheet.half_form = job.half_form;
  const core::Master back_cells_master = back_master(job, edge);
  auto front_cells = place_side_cells(context, front, pair, job.master_front);
  if (!front_cells) return std::unexpected(std::move(front_cells.error()));
  sheet.front = std::move(*front_cells);
  // A single leftover page is printed once: its back stays blank.
  auto back_cells = place_side_cells(context, back, remainder == 2 ? pair : blanks, back_cells_master);
  if (!back_cells) return std::unexpected(std::move(back_cells.error()));
  sheet.back = std::move(*back_cells);
  pack_spread(context, sheet, edge, back_cells_master, 2, front, back, Creep::Off, Join::Cut, plan);
  return sheet;
}

}  // namespace folv::plan
