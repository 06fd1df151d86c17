/*
 * Lays two consecutive pages on the two halves of one plate, a plate per sheet, and leaves the
 * sheet's back empty. The two planner classes check the kind of the job and share
 * plan_work_and_turn, where the mode picks the axis. There the usable area is made symmetric about
 * the turning line and split in two before the positions are dealt out in pairs.
 */
#include "planner_work_turn.hpp"

#include <array>
#include <variant>

#include <fmt/format.h>

#include "block_packing.hpp"
#include "folv/core/job.hpp"
#include "folv/core/record.hpp"
#include "folv/plan/plan_limits.hpp"
#include "log_targets.hpp"
#include "planner_fail.hpp"
#include "position_list.hpp"
#include "sheet_grid.hpp"

namespace folv::plan {

namespace {

// The usable area symmetric about the line the sheet turns on: left to right for a turn,
// top to bottom for a tumble.
core::Rect plate_area(const core::Job& job, PlateMode mode) {
  // The halves have to fall on each other when the sheet is turned, so unequal margins on either
  // side of the line must be evened out first.
  return turn_symmetric(usable_rect(job), sheet_size(job), mode == PlateMode::Turn);
}

// The two halves of the plate, first half first; an empty usable area is not refused.
std::pair<core::Rect, core::Rect> plate_halves(const core::Job& job, const core::Rect& area, PlateMode mode) {
  // The gutter is taken out once, between the halves: a width of 800 with a gutter of 20 gives two
  // halves of 390, the second starting 410 from the left of the area.
  if (mode == PlateMode::Turn) {
    const double half = (area.w - job.gutter.h) / 2;
    return {{area.x, area.y, half, area.h}, {area.x + half + job.gutter.h, area.y, half, area.h}};
  }
  const double half = (area.h - job.gutter.v) / 2;
  // y grows upward, so the first half is the upper one: a height of 500 with a gutter of 20 gives
  // halves of 240, the first starting at y + 260.
  return {{area.x, area.y + half + job.gutter.v, area.w, half}, {area.x, area.y, area.w, half}};
}

// Checks the kind before the shared function runs, which does not test it. Kind and mode must
// belong together; the two callers at the end pair them.
template <typename Kind>
std::expected<Plan, core::CoreError> plan_kind(const core::Job& job, std::string_view planner, PlateMode mode) {
  if (!std::holds_alternative<Kind>(job.imposition.kind))
    return fail(fmt::format("{} got wrong kind: {}", planner, core::debug_text(job.imposition.kind)));
  return plan_work_and_turn(job, mode);
}

}  // namespace

std::expected<Plan, core::CoreError> plan_work_and_turn(const core::Job& job, PlateMode mode) {
  const std::string_view label = mode == PlateMode::Turn ? "Work & Turn" : "Work & Tumble";
  // The one plate already carries both sides, so a separate back would have no place in the plan.
  if (job.duplex) return fail(fmt::format("{} is single-plate: turn Duplex off", label));
  auto total = count_source_pages(job);
  if (!total) return std::unexpected(std::move(total.error()));
  if (*total == 0) return fail("no source pages");

  const core::Rect area = plate_area(job, mode);
  const auto [first, second] = plate_halves(job, area, mode);
  // 7 pages need 4 plates of 2 cells; the size is checked before the positions are allocated.
  if (auto bounded = check_plan_size(round_up(*total, 2) / 2, 2); !bounded)
    return std::unexpected(std::move(bounded.error()));
  std::vector<Position> positions = numbered_positions(*total);
  if (auto padded = pad_to_multiple(positions, 2, job.imposition.overflow, core::debug_text(job.imposition.kind));
      !padded)
    return std::unexpected(std::move(padded.error()));
  const std::vector<PageRef> sequence = page_sequence(job);
  const InputIndex inputs(job.inputs);
  // The plate's two halves are cut apart: the typed gutter stands between their trims.
  const std::array halves{first, second};
  BlockPacker::Layout layout = grid_block_layout(job, halves, job.master_front);
  // The block is packed in the evened area the halves were cut from. The gap across the turning
  // line stays; the other is set to 0, as there is one cell in that direction.
  layout.area = area;
  (mode == PlateMode::Turn ? layout.gap_v : layout.gap_h) = 0;
  // Tumbled, the earlier layout centred the block up and down as well.
  if (mode == PlateMode::Tumble) layout.stood_at_gripper = false;
  const BlockPacker packer(layout);

  Plan plan;
  // Noted once, for sheet 1, because the area is the same on every plate.
  note_evened_margins(plan, 1, usable_rect(job), area, mode == PlateMode::Turn);
  plan.sheets.reserve(positions.size() / 2);
  // 5 pages padded to 6 positions make 3 plates: 1 and 2, 3 and 4, 5 and a blank.
  for (std::size_t j = 0; j < positions.size() / 2; ++j) {
    PlannedSheet sheet;
    sheet.index = static_cast<std::uint32_t>(j + 1);
    for (std::uint32_t half = 0; half < 2; ++half) {
      // half is both the cell index in the front master and the offset into the pair of positions.
      auto cell = place_position(half == 0 ? first : second, job, inputs, job.master_front.cells, half, sequence,
                                 positions[2 * j + half]);
      if (!cell) return std::unexpected(std::move(cell.error()));
      sheet.front.push_back(std::move(*cell));
    }
    // The packer takes two sides, so an empty list stands in for the back.
    std::vector<PlacedCell> no_back;
    note_block(plan, sheet.index, packer.pack(sheet.front, no_back), layout);
    plan.sheets.push_back(std::move(sheet));
  }
  plan.total_pages_used = static_cast<std::uint32_t>(*total);
  plan.padded_pages = count_blanks(positions);
  plan.sheet_size_pt = sheet_size(job);
  planner_log()->info("Work-and-Turn/Tumble plan built mode={} n_plates={} padded={}", label, plan.sheets.size(),
                      plan.padded_pages);
  return plan;
}

std::expected<Plan, core::CoreError> WorkTurnPlanner::plan(const core::Job& job) const {
  return plan_kind<core::imposition::WorkTurn>(job, "WorkTurnPlanner", PlateMode::Turn);
}

std::expected<Plan, core::CoreError> WorkTumblePlanner::plan(const core::Job& job) const {
  return plan_kind<core::imposition::WorkTumble>(job, "WorkTumblePlanner", PlateMode::Tumble);
}

}  // namespace folv::plan
