/*
 * Puts each leaf on a sheet of its own and keeps a punch margin free along the left or top edge.
 * The pages become a list of numbered positions, padded to whole leaves with duplex; leaf j then
 * takes positions 2j and 2j + 1, or position j when single-sided. The page rectangle and its
 * mirrored back do not change from leaf to leaf, so they are worked out before the loop.
 */
#include "planner_spiral.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "back_turn.hpp"
#include "folv/core/job.hpp"
#include "folv/core/record.hpp"
#include "folv/core/text.hpp"
#include "folv/plan/plan_limits.hpp"
#include "log_targets.hpp"
#include "planner_fail.hpp"
#include "position_list.hpp"
#include "sheet_grid.hpp"
#include "units.hpp"

namespace folv::plan {

std::expected<Plan, core::CoreError> SpiralWireOPlanner::plan(const core::Job& job) const {
  auto total = count_source_pages(job);
  if (!total) return std::unexpected(std::move(total.error()));
  if (*total == 0) return fail("no source pages");
  const bool double_sided = job.duplex.has_value();

  // With duplex 7 pages round up to 8 and make 4 leaves; single-sided they make 7.
  const std::uint64_t leaves = double_sided ? round_up(*total, 2) / 2 : *total;
  if (auto bounded = check_plan_size(leaves, double_sided ? 2 : 1); !bounded)
    return std::unexpected(std::move(bounded.error()));
  std::vector<Position> positions = numbered_positions(*total);
  if (double_sided) {
    // An odd count leaves the last back open, and the overflow rule decides what becomes of it.
    // The loop below relies on two positions per leaf.
    if (auto padded = pad_to_multiple(positions, 2, job.imposition.overflow, core::debug_text(job.imposition.kind));
        !padded)
      return std::unexpected(std::move(padded.error()));
  }

  const BindingEdge edge = binds_top_edge_ ? BindingEdge::Top : BindingEdge::Left;
  // The margin is typed in millimetres, while the rectangles are in points.
  const double margin = punch_margin_mm_ * points_per_mm;
  const core::Rect area = usable_rect(job);
  // y grows upward, so a top margin just shortens the height, while a left margin also moves x: an
  // area 500 wide with a margin of 20 starts 20 further right and is 480 wide. The clamp to 0
  // leaves a margin that is too wide for the check below.
  const core::Rect page = edge == BindingEdge::Left
                              ? core::Rect{area.x + margin, area.y, std::max(area.w - margin, 0.0), area.h}
                              : core::Rect{area.x, area.y, area.w, std::max(area.h - margin, 0.0)};
  // Written as a negated comparison so that a size that is not a number is refused along with 0.
  if (!(page.w > 0) || !(page.h > 0))
    return fail(fmt::format("spiral punch margin {} mm exceeds usable area", core::text::display(punch_margin_mm_)));
  // Mirrored like every duplex back, so the punched strip lies on the same physical edge.
  const core::Rect back =
      double_sided ? back_rect(page, sheet_size(job), *job.duplex == core::Duplex::ShortEdge) : page;

  const std::vector<PageRef> sequence = page_sequence(job);
  const InputIndex inputs(job.inputs);
  const core::Master back_cells = double_sided ? back_master(job, job.duplex) : core::Master{};

  Plan plan;
  plan.sheet_size_pt = sheet_size(job);
  plan.sheets.reserve(leaves);
  for (std::uint64_t j = 0; j < leaves; ++j) {
    PlannedSheet sheet;
    sheet.index = static_cast<std::uint32_t>(j + 1);
    // A leaf has one cell per side, hence cell index 0 on the front and on the back.
    auto front =
        place_position(page, job, inputs, job.master_front.cells, 0, sequence, positions[double_sided ? 2 * j : j]);
    if (!front) return std::unexpected(std::move(front.error()));
    sheet.front.push_back(std::move(*front));
    if (double_sided) {
      auto behind = place_position(back, job, inputs, back_cells.cells, 0, sequence, positions[2 * j + 1]);
      if (!behind) return std::unexpected(std::move(behind.error()));
      sheet.back.push_back(std::move(*behind));
      // The reader turns a leaf about its binding edge: a back the press turns about the
      // other axis is printed by half a turn, so it reads upright for either turn.
      turn_leaf_backs_upright(sheet.back, plan.sheet_size_pt, *job.duplex, edge == BindingEdge::Left);
    }
    plan.sheets.push_back(std::move(sheet));
  }
  // Source pages without the blanks, which are reported apart: 7 pages on 4 duplex leaves give 7
  // used and 1 padded.
  plan.total_pages_used = static_cast<std::uint32_t>(*total);
  plan.padded_pages = count_blanks(positions);
  plan.spiral_punch_margin_mm = punch_margin_mm_;
  plan.spiral_binding_edge = edge;
  planner_log()->info("Spiral / Wire-O plan built n_leaves={} n_sheets={} double_sided={} punch_margin_mm={}",
                      positions.size(), plan.sheets.size(), double_sided, core::text::display(punch_margin_mm_));
  return plan;
}

}  // namespace folv::plan
