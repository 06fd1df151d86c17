/*
 * Plans a single sheet that holds the copies of all lanes on a near-square grid. The copies become
 * a flat list in lane order, padded with empty entries to the number of slots, and place_side
 * walks list and slots by the same index. Filled front cells show page 1 of their input and, with
 * duplex, the back cells show page 2. The counts are checked first, because the grid and the list
 * rely on a total above zero.
 */
#include "planner_gang_run.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "back_turn.hpp"
#include "block_packing.hpp"
#include "folv/core/job.hpp"
#include "folv/core/record.hpp"
#include "folv/plan/page_assignment.hpp"
#include "folv/plan/plan_limits.hpp"
#include "log_targets.hpp"
#include "page_range_planner.hpp"
#include "planner_fail.hpp"
#include "sheet_grid.hpp"

namespace folv::plan {

namespace {

using Copy = std::optional<core::InputId>;

// One entry per copy, lanes in order; each lane's input must be able to fill its cells.
std::expected<std::vector<Copy>, core::CoreError> copy_list(const core::Job& job,
                                                            const std::vector<core::GangLane>& lanes,
                                                            const InputIndex& inputs, std::uint64_t total) {
  std::vector<Copy> copies;
  copies.reserve(total);
  // A lane with 0 copies adds nothing to the list, yet its input is still checked and can fail the
  // plan.
  for (const auto& lane : lanes) {
    const core::Input* input = inputs.find(lane.input);
    if (!input) return fail(fmt::format("GangRun lane input {} is not part of the job", debug_input_id(lane.input)));
    if (input->pages == 0) return fail(fmt::format("GangRun lane input '{}' has no pages", input->filename));
    if (job.duplex && input->pages == 1) {
      return fail(fmt::format(
          "GangRun with Duplex needs page 2 as the back of lane input '{}', but {} {} page(s)", input->filename,
          page_range_is_restricted(input->page_range) ? "the page range selects" : "it has", input->pages));
    }
    // Lanes with 2 copies of A and 3 of B give A A B B B.
    copies.insert(copies.end(), lane.copies, lane.input);
  }
  return copies;
}

std::expected<std::vector<PlacedCell>, core::CoreError> place_side(const core::Job& job, const InputIndex& inputs,
                                                                   const std::vector<Copy>& copies,
                                                                   const std::vector<core::Rect>& slots,
                                                                   const core::Master& master, std::uint32_t page) {
  std::vector<PlacedCell> cells;
  cells.reserve(slots.size());
  for (std::uint32_t i = 0; i < slots.size(); ++i) {
    // A slot without a copy is laid out as the first copy would be and hidden: nothing is
    // printed, marked or cut there.
    const core::InputId& shown = copies[i] ? *copies[i] : *copies.front();
    auto placement = place_page_in_cell(slots[i], job, inputs, master.cells, i, shown, page, true);
    if (!placement) return std::unexpected(std::move(placement.error()));
    const std::optional<PageRef> source = copies[i] ? std::optional(PageRef{*copies[i], page}) : std::nullopt;
    cells.push_back(placed_cell(i, source, *placement, false));
    cells.back().hidden = !source;
  }
  return cells;
}

}  // namespace

std::expected<Plan, core::CoreError> GangRunPlanner::plan(const core::Job& job) const {
  const auto* gang = std::get_if<core::imposition::GangRun>(&job.imposition.kind);
  if (!gang) return fail(fmt::format("GangRunPlanner got wrong kind: {}", core::debug_text(job.imposition.kind)));
  if (gang->lanes.empty()) return fail("GangRun: no lanes defined");
  // Summed in 64 bits so that a total beyond 32 bits reaches the check below instead of wrapping.
  std::uint64_t total = 0;
  for (const auto& lane : gang->lanes) total += lane.copies;
  if (total > std::numeric_limits<std::uint32_t>::max())
    return fail("GangRun: the lane copies add up to more than 4294967295");
  // A total of 0 would make cols 0, and the rows formula divides by it.
  if (total == 0) return fail("GangRun: all lanes have 0 copies");

  // cols and rows are at most 65536 for a 32-bit total, so their product fits 64 bits.
  const auto cols = static_cast<std::uint32_t>(std::ceil(std::sqrt(static_cast<double>(total))));
  // Rounds up so that the copies fit: 7 copies give 3 columns and 3 rows with 2 spare slots, 5
  // copies give 3 and 2 with 1 spare. The spare slots are always fewer than one row.
  const auto rows = static_cast<std::uint32_t>((total + cols - 1) / cols);
  // Comes before copy_list, which stores an entry for each copy.
  if (auto bounded = check_cells_per_side(cols, rows); !bounded) return std::unexpected(std::move(bounded.error()));
  auto slots = grid_geometry(usable_rect(job), cols, rows, job.gutter.h, job.gutter.v);
  if (!slots) return std::unexpected(std::move(slots.error()));

  const InputIndex inputs(job.inputs);
  auto copies = copy_list(job, gang->lanes, inputs, total);
  if (!copies) return std::unexpected(std::move(copies.error()));
  // Only the padded length counts: whatever the rule, the added slots stay blank.
  std::vector<Position> positions(copies->size());
  // The total ends within the last row of the grid, so the next multiple of the slot count is the
  // slot count itself and one sheet is enough.
  if (auto padded =
          pad_to_multiple(positions, slots->size(), job.imposition.overflow, core::debug_text(job.imposition.kind));
      !padded)
    return std::unexpected(std::move(padded.error()));
  // Taken before the resize, after which both lists are equally long.
  const std::uint32_t padding = static_cast<std::uint32_t>(positions.size() - copies->size());
  copies->resize(positions.size());

  PlannedSheet sheet;
  sheet.index = 1;
  auto front = place_side(job, inputs, *copies, *slots, job.master_front, 1);
  if (!front) return std::unexpected(std::move(front.error()));
  sheet.front = std::move(*front);
  // Built without duplex too, since the block layout below takes it.
  const core::Master back_cells_master = back_master(job, job.duplex);
  if (job.duplex) {
    // The mirrored slots keep their index, so page 2 of a copy lies behind its page 1.
    auto back = place_side(job, inputs, *copies, mirror_back_rects(*slots, job), back_cells_master, 2);
    if (!back) return std::unexpected(std::move(back.error()));
    sheet.back = std::move(*back);
    turn_backs_upright(sheet.back, sheet_size(job), job.duplex);
  }

  Plan plan;
  const BlockPacker::Layout layout = grid_block_layout(job, *slots, back_cells_master);
  note_block(plan, sheet.index, BlockPacker(layout).pack(sheet.front, sheet.back), layout);
  plan.sheets.push_back(std::move(sheet));
  // Counts copies, not distinct source pages: one input copied 7 times gives 7.
  plan.total_pages_used = static_cast<std::uint32_t>(total);
  plan.padded_pages = padding;
  plan.sheet_size_pt = sheet_size(job);
  planner_log()->info("Gang Run plan built lanes={} total_cells={} n_sheets={} padded={}", gang->lanes.size(), total,
                      plan.sheets.size(), padding);
  return plan;
}

}  // namespace folv::plan
