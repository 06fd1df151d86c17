/*
 * Fills a grid with one page of the first input and repeats the finished sheet. The front is
 * placed once; with duplex a single back page is placed in the mirrored slots and turned upright.
 * Both sides are then packed as one block, and the sheet loop merely copies the cells and numbers
 * the sheets.
 */
#include "planner_step_repeat.hpp"

#include <algorithm>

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
#include "position_list.hpp"
#include "sheet_grid.hpp"

namespace folv::plan {

namespace {

// The page behind every cell: the next page of a single input, else page 1 of the second.
std::expected<PageRef, core::CoreError> back_page(const core::Job& job, std::uint32_t source_page) {
  // With two or more inputs the back comes from the second, and source_page plays no part in it.
  const core::Input& input = job.inputs.size() == 1 ? job.inputs[0] : job.inputs[1];
  // Widened before 1 is added, so the largest 32-bit page number cannot wrap to 0 and slip past
  // the check below. Source page 3 asks for page 4, which an input of 3 pages does not have.
  const std::uint64_t page = job.inputs.size() == 1 ? std::uint64_t{source_page} + 1 : 1;
  if (page > input.pages) {
    return fail(fmt::format(
        "StepRepeat with Duplex needs a back page: page {} of input '{}' does not exist ({} {} page(s))", page,
        input.filename, page_range_is_restricted(input.page_range) ? "the page range selects" : "it has", input.pages));
  }
  return PageRef{input.id, static_cast<std::uint32_t>(page)};
}

}  // namespace

std::expected<Plan, core::CoreError> StepRepeatPlanner::plan(const core::Job& job) const {
  const auto* grid = std::get_if<core::imposition::StepRepeat>(&job.imposition.kind);
  if (!grid) return fail(fmt::format("StepRepeatPlanner got wrong kind: {}", core::debug_text(job.imposition.kind)));
  auto grid_cells = grid_cell_count(grid->cols, grid->rows);
  if (!grid_cells) return std::unexpected(std::move(grid_cells.error()));
  const std::uint64_t n = *grid_cells;
  auto total = count_source_pages(job);
  if (!total) return std::unexpected(std::move(total.error()));
  // A job without inputs ends here, so inputs.front() below has an element.
  if (*total == 0) return fail("no source pages");

  const core::Input& first = job.inputs.front();
  // Pages count from 1. A first input without pages is refused here even when later inputs have
  // some.
  if (grid->source_page == 0 || grid->source_page > first.pages) {
    return fail(fmt::format("StepRepeat source_page {} is outside input '{}' (1..={} {})", grid->source_page,
                            first.filename, first.pages,
                            page_range_is_restricted(first.page_range) ? "pages selected by the page range" : "pages"));
  }
  const bool duplex = job.duplex.has_value();
  // No target and a target of 0 both mean one sheet.
  const std::uint64_t sheets = std::max<std::uint64_t>(job.target_sheets.value_or(1), 1);
  // Checked before a cell is placed, as each sheet gets its own copy of the cells: a 3 × 4 grid
  // with duplex counts 24 per sheet.
  if (auto bounded = check_plan_size(sheets, duplex ? 2 * n : n); !bounded)
    return std::unexpected(std::move(bounded.error()));

  auto slots = grid_geometry(usable_rect(job), grid->cols, grid->rows, job.gutter.h, job.gutter.v);
  if (!slots) return std::unexpected(std::move(slots.error()));
  const InputIndex inputs(job.inputs);
  auto front = collect_placed_cells(*slots, job.master_front, job, inputs, PageRef{first.id, grid->source_page});
  if (!front) return std::unexpected(std::move(front.error()));

  // Stays empty without duplex and goes to the packer and the sheets like that.
  std::vector<PlacedCell> back;
  const core::Master back_cells_master = back_master(job, job.duplex);
  if (duplex) {
    auto page = back_page(job, grid->source_page);
    if (!page) return std::unexpected(std::move(page.error()));
    auto cells = collect_placed_cells(mirror_back_rects(*slots, job), back_cells_master, job, inputs, *page);
    if (!cells) return std::unexpected(std::move(cells.error()));
    back = std::move(*cells);
    turn_backs_upright(back, sheet_size(job), job.duplex);
  }
  // Every sheet is the same: the block is packed once.
  const BlockPacker::Layout layout = grid_block_layout(job, *slots, back_cells_master);
  // Packed after the backs are turned and before the loop copies the cells, so that whatever
  // packing does to them reaches each sheet.
  const PackedBlock block = BlockPacker(layout).pack(*front, back);

  Plan plan;
  plan.sheets.reserve(sheets);
  for (std::uint64_t i = 0; i < sheets; ++i) {
    PlannedSheet sheet;
    sheet.index = static_cast<std::uint32_t>(i + 1);
    note_block(plan, sheet.index, block, layout);
    // Copied, not moved: the next sheet needs the same cells.
    sheet.front = *front;
    sheet.back = back;
    plan.sheets.push_back(std::move(sheet));
  }
  // The one page on the front, however many cells and sheets repeat it.
  plan.total_pages_used = 1;
  plan.sheet_size_pt = sheet_size(job);
  planner_log()->info(
      "Step-and-Repeat plan built (1 sheet) cols={} rows={} page={} n_per_sheet={} n_inputs={} duplex={}", grid->cols,
      grid->rows, grid->source_page, n, job.inputs.size(), duplex);
  return plan;
}

}  // namespace folv::plan
