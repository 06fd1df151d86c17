/*
 * Completes the page list to whole sheets and deals it out with a stride, so that a cell's entries
 * follow one another from sheet to sheet. The checks, the fill and the geometry are done once in
 * plan(), which then calls place_cut_stack_side for each printed side, with Stacks carrying the
 * list and the stride. Backs are turned before the block is packed, so the packer gets both sides
 * in their final position.
 */
#include "planner_cut_stack.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "back_turn.hpp"
#include "block_packing.hpp"
#include "folv/core/job.hpp"
#include "folv/core/record.hpp"
#include "folv/plan/page_assignment.hpp"
#include "folv/plan/plan_limits.hpp"
#include "log_targets.hpp"
#include "pinned_cells.hpp"
#include "planner_fail.hpp"
#include "position_list.hpp"
#include "sheet_grid.hpp"

namespace folv::plan {

namespace {

enum class Face { Front, Back };

// The contents and how they are stacked: N sheets, each cell position a stack.
struct Stacks {
  // Held by reference: the list must outlive this struct and have its final length first, since
  // `sheets` is derived from it.
  const std::vector<SlotEntry>& contents;
  std::uint64_t sheets = 0;
  bool duplex = false;
  // The page used to lay out a cell that has none; it is not recorded as that cell's source.
  PageRef placeholder;
};

// One side of sheet k: cell e shows entry e × N + k (with duplex, the front and back of
// leaf e × N + k), unless its master cell pins a page of its own.
std::expected<std::vector<PlacedCell>, core::CoreError> place_cut_stack_side(
    const core::Job& job, const InputIndex& inputs, const Stacks& stacks, const core::Master& master,
    const std::vector<core::Rect>& slots, std::uint64_t k, Face face) {
  std::vector<PlacedCell> cells;
  cells.reserve(slots.size());
  for (std::uint32_t e = 0; e < slots.size(); ++e) {
    const std::optional<PageRef> pinned = e < master.cells.size() ? pinned_page(master.cells[e]) : std::nullopt;
    std::optional<PageRef> source = pinned;
    // A pinned cell still takes up its place in the stack: the entry due there is not moved to
    // another cell.
    if (!pinned) {
      // With 3 sheets, cell 0 gets entries 0, 1, 2 and cell 1 gets 3, 4, 5 over the sheets in
      // order. In duplex, cell 1 on the second sheet is leaf 4: entry 8 in front, entry 9 behind.
      std::uint64_t h = e * stacks.sheets + k;
      if (stacks.duplex) h = 2 * h + (face == Face::Back);
      if (h < stacks.contents.size()) source = stacks.contents[h];
    }
    const PageRef& shown = source ? *source : stacks.placeholder;
    auto placement = place_page_in_cell(slots[e], job, inputs, master.cells, e, shown.input, shown.page, true);
    if (!placement) return std::unexpected(std::move(placement.error()));
    cells.push_back(placed_cell(e, source, *placement, pinned.has_value()));
  }
  return cells;
}

}  // namespace

std::expected<Plan, core::CoreError> CutStackPlanner::plan(const core::Job& job) const {
  const auto* grid = std::get_if<core::imposition::CutStack>(&job.imposition.kind);
  if (!grid) return fail(fmt::format("CutStackPlanner got wrong kind: {}", core::debug_text(job.imposition.kind)));
  auto grid_cells = grid_cell_count(grid->cols, grid->rows);
  if (!grid_cells) return std::unexpected(std::move(grid_cells.error()));
  const std::uint64_t n = *grid_cells;
  // The placeholder below is taken from the first input, so there must be one.
  if (job.inputs.empty()) return fail("no inputs");
  auto total = count_source_pages(job);
  if (!total) return std::unexpected(std::move(total.error()));
  if (*total == 0) return fail("no source pages");

  const bool duplex = job.duplex.has_value();
  const std::uint64_t per_sheet = duplex ? 2 * n : n;
  const std::string kind = core::debug_text(job.imposition.kind);
  const auto overflow = job.imposition.overflow;
  if (*total % per_sheet != 0 && overflow == core::OverflowPolicy::Error) {
    return fail(fmt::format("{}: page count {} is not a multiple of {} and the overflow rule is Error", kind, *total,
                            per_sheet));
  }
  // Ten pages in duplex on 4 cells: 8 go to a sheet, 10 is rounded up to 16, so 2 sheets.
  const std::uint64_t whole = round_up(*total, per_sheet) / per_sheet;
  // Bounds the larger of the two fills before the page list is built.
  if (auto bounded = check_plan_size(std::max<std::uint64_t>(whole, job.target_sheets.value_or(0)), per_sheet);
      !bounded)
    return std::unexpected(std::move(bounded.error()));

  const std::vector<PageRef> pages = page_sequence(job);
  std::vector<SlotEntry> contents(pages.begin(), pages.end());
  // Completing the last sheet never draws on the repeat pages.
  if (auto r = fill_slots(contents, whole * per_sheet, *total, {}, overflow, kind); !r)
    return std::unexpected(std::move(r.error()));
  if (job.target_sheets) {
    std::vector<PageRef> repeat_pages;
    // The flag is tested in the inner loop's condition, so an input without it adds no repeat
    // pages.
    for (const auto& input : job.inputs)
      for (std::uint32_t p = 1; input.repeat_when_exhausted && p <= input.pages; ++p)
        repeat_pages.push_back({input.id, p});
    if (auto r = fill_slots(contents, *job.target_sheets * per_sheet, *total, repeat_pages, overflow, kind); !r)
      return std::unexpected(std::move(r.error()));
  }
  // Read from the filled list, since the target fill may have changed its length after the first
  // one.
  const std::uint64_t sheets = contents.size() / per_sheet;

  auto slots = grid_geometry(usable_rect(job), grid->cols, grid->rows, job.gutter.h, job.gutter.v);
  if (!slots) return std::unexpected(std::move(slots.error()));
  // Cell e keeps its number on the back, so its mirrored slot must lie behind front slot e for the
  // two pages to share a leaf.
  const std::vector<core::Rect> back_slots = mirror_back_rects(*slots, job);
  const core::Master back = back_master(job, job.duplex);
  const InputIndex inputs(job.inputs);
  const Stacks stacks{contents, sheets, duplex, PageRef{job.inputs.front().id, 1}};
  const BlockPacker::Layout layout = grid_block_layout(job, *slots, back);
  const BlockPacker packer(layout);

  Plan plan;
  plan.sheets.reserve(sheets);
  for (std::uint64_t k = 0; k < sheets; ++k) {
    PlannedSheet sheet;
    sheet.index = static_cast<std::uint32_t>(k + 1);
    auto front = place_cut_stack_side(job, inputs, stacks, job.master_front, *slots, k, Face::Front);
    if (!front) return std::unexpected(std::move(front.error()));
    sheet.front = std::move(*front);
    if (duplex) {
      auto behind = place_cut_stack_side(job, inputs, stacks, back, back_slots, k, Face::Back);
      if (!behind) return std::unexpected(std::move(behind.error()));
      sheet.back = std::move(*behind);
      turn_backs_upright(sheet.back, layout.sheet, job.duplex);
    }
    note_block(plan, sheet.index, packer.pack(sheet.front, sheet.back), layout);
    plan.sheets.push_back(std::move(sheet));
  }
  plan.total_pages_used = static_cast<std::uint32_t>(*total);
  // Counts the entries left blank over all sheets; places filled with repeated pages are not among
  // them.
  plan.padded_pages = static_cast<std::uint32_t>(std::count(contents.begin(), contents.end(), std::nullopt));
  plan.sheet_size_pt = sheet_size(job);
  planner_log()->info("Cut-and-Stack plan built cols={} rows={} n_sheets={} padded={}", grid->cols, grid->rows,
                      plan.sheets.size(), plan.padded_pages);
  return plan;
}

}  // namespace folv::plan
