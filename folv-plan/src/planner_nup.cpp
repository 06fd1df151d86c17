/*
 * Builds the plan in two stages: one flat list of page slots is made for the whole job, then the
 * sheets are cut from it one after another. The list runs sheet by sheet, the front's cells before
 * the back's, so a cell finds its page by index alone. Blanks are empty entries of that list and
 * are placed like pages, which gives a side one cell per grid position. Pins from the masters are
 * laid over the flow while a side is placed. The first failure ends the plan and is handed up as
 * the error.
 */
#include "planner_nup.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "back_turn.hpp"
#include "block_packing.hpp"
#include "folv/core/job.hpp"
#include "folv/core/record.hpp"
#include "folv/core/text.hpp"
#include "folv/plan/cell_placement.hpp"
#include "folv/plan/page_assignment.hpp"
#include "folv/plan/plan_limits.hpp"
#include "log_targets.hpp"
#include "page_range_planner.hpp"
#include "pinned_cells.hpp"
#include "sheet_grid.hpp"

namespace folv::plan {

namespace {

using core::CoreError;

std::unexpected<CoreError> nup_failure(std::string text) {
  return std::unexpected(CoreError::planner(std::move(text)));
}

std::string not_a_multiple(const std::string& kind, std::uint64_t count, std::uint64_t n) {
  return fmt::format("{}: page count {} is not a multiple of {} and the overflow rule is Error", kind, count, n);
}

// Rounds up without forming a + b - 1, which could wrap: 9 pages on 4 cells give 2 + 1 = 3. b must
// not be 0.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

// Pages 1 … pages of one input.
void append_pages(std::vector<PageRef>& out, const core::Input& input) {
  for (std::uint32_t p = 1; p <= input.pages; ++p) out.push_back({input.id, p});
}

// Wraps each page as a filled entry; an entry without a page is what marks a blank.
std::vector<SlotEntry> as_slots(const std::vector<PageRef>& pages) { return {pages.begin(), pages.end()}; }

// The pinned page of each cell position of one side, by cell index.
std::vector<std::optional<PageRef>> pinned_by_cell(const std::vector<PinnedCell>& pinned, std::uint32_t cells) {
  // The vector is indexed without a check, so each pin's cell_index must be below cells.
  std::vector<std::optional<PageRef>> by_cell(cells);
  // When two pins name the same cell, the first in the list wins.
  for (const auto& pin : pinned)
    if (!by_cell[pin.cell_index]) by_cell[pin.cell_index] = PageRef{pin.input, pin.page};
  return by_cell;
}

// What places the cells of one side.
struct SideLayout {
  // Held by reference: the slots, master and pins must outlive the placing of the last sheet.
  const std::vector<core::Rect>& slots;
  const core::Master& master;
  const std::vector<std::optional<PageRef>>& pinned;
};

// The input and page that fill the contents, as far as they reach.
struct Flow {
  const std::vector<SlotEntry>& contents;
  PageRef placeholder;
};

// Fills one side from the entries that begin at first_entry: with 4 cells and first_entry 8, cell
// 2 takes entry 10. One cell comes out per slot, blank or not, in slot order.
std::expected<std::vector<PlacedCell>, CoreError> place_side(const core::Job& job, const InputIndex& inputs,
                                                             const SideLayout& side, const Flow& flow,
                                                             std::size_t first_entry) {
  std::vector<PlacedCell> cells;
  cells.reserve(side.slots.size());
  for (std::uint32_t p = 0; p < side.slots.size(); ++p) {
    // The index counts on under a pinned cell too: a pin hides the page that would have stood
    // there, and the pages after it do not move up.
    const std::size_t i = first_entry + p;
    const std::optional<PageRef>& pinned = side.pinned[p];
    // A pin goes before the flow, and an index past the end of the list reads as a blank instead
    // of failing.
    const std::optional<PageRef> source =
        pinned ? pinned : (i < flow.contents.size() ? flow.contents[i] : std::nullopt);
    // A blank is placed with the placeholder's size so that it still has its rectangles.
    const PageRef& shown = source ? *source : flow.placeholder;
    auto placement =
        place_page_in_cell(side.slots[p], job, inputs, side.master.cells, p, shown.input, shown.page, true);
    if (!placement) return std::unexpected(std::move(placement.error()));
    // The cell records source, not shown, so a blank stays without a page although the placeholder
    // gave it its size.
    cells.push_back(placed_cell(p, source, *placement, pinned.has_value()));
  }
  return cells;
}

// The slot list of the whole job and the sheets it is cut into. The list may run short of those
// sheets, as place_side reads a missing entry as a blank.
struct Contents {
  std::vector<SlotEntry> entries;
  std::uint64_t sheets = 0;
};

// Input 1 on the fronts, input 2 on the backs, sheet by sheet.
std::expected<Contents, CoreError> two_input_contents(const core::Job& job, const std::string& kind, std::uint64_t n) {
  const auto overflow = job.imposition.overflow;
  const core::Input& one = job.inputs[0];
  const core::Input& two = job.inputs[1];
  // The Error rule refuses unequal inputs even if the shorter one may repeat; the other rules
  // leave the shorter side to fill_slots.
  if (overflow == core::OverflowPolicy::Error && one.pages != two.pages) {
    const auto describe = [](const core::Input& input) {
      return fmt::format("'{}' has {} {}", input.filename, input.pages,
                         page_range_is_restricted(input.page_range) ? "page(s) selected by the page range" : "page(s)");
    };
    return nup_failure(fmt::format(
        "N-Up with Duplex and two inputs puts input 1 on the front and input 2 on the back, so both need the same "
        "page count: input {}, input {}",
        describe(one), describe(two)));
  }
  // Equal counts can still leave a sheet part full: 6 pages on 4 cells leave 2 over, which the
  // Error rule refuses as well.
  if (overflow == core::OverflowPolicy::Error) {
    for (const core::Input* input : {&one, &two})
      if (input->pages % n != 0) return nup_failure(not_a_multiple(kind, input->pages, n));
  }
  // The longer input sets the count: 5 and 9 pages on 4 cells need 3 sheets. A target can raise
  // that number but not lower it.
  std::uint64_t sheets = std::max<std::uint64_t>(ceil_div(std::max(one.pages, two.pages), n), 1);
  if (job.target_sheets) sheets = std::max<std::uint64_t>(sheets, *job.target_sheets);
  // Checked before the lists below reserve memory, since the target feeds straight into their
  // size.
  if (auto bounded = check_plan_size(sheets, 2 * n); !bounded) return std::unexpected(std::move(bounded.error()));

  std::vector<SlotEntry> sides[2];
  for (int k = 0; k < 2; ++k) {
    const core::Input& input = job.inputs[k];
    std::vector<PageRef> pages;
    pages.reserve(input.pages);
    append_pages(pages, input);
    sides[k] = as_slots(pages);
    // A side repeats from its own input or not at all, so spare front slots cannot take pages of
    // the back's input.
    const std::vector<PageRef> none;
    auto filled =
        fill_slots(sides[k], n * sheets, input.pages, input.repeat_when_exhausted ? pages : none, overflow, kind);
    if (!filled) return std::unexpected(std::move(filled.error()));
  }
  Contents out{{}, sheets};
  out.entries.reserve(2 * n * sheets);
  // Weaves the two lists into the order plan() reads. With n = 2 the first sheet takes entries 0-1
  // of the fronts, then 0-1 of the backs, and the second takes 2-3 of each. The ranges rely on
  // both lists having been filled to n × sheets entries.
  for (std::uint64_t s = 0; s < sheets; ++s)
    for (const auto& side : sides)
      out.entries.insert(out.entries.end(), side.begin() + s * n, side.begin() + (s + 1) * n);
  return out;
}

// Every page of every input in job order, extended to whole sheets.
std::expected<Contents, CoreError> flowing_contents(const core::Job& job, const std::string& kind, std::uint64_t total,
                                                    std::uint64_t per_sheet) {
  const auto overflow = job.imposition.overflow;
  std::vector<PageRef> repeat_pages;
  for (const auto& input : job.inputs)
    if (input.repeat_when_exhausted) append_pages(repeat_pages, input);
  // One repeating input with pages is enough to lift the Error rule here, because the last sheet
  // can then be filled from it.
  if (total % per_sheet != 0 && repeat_pages.empty() && overflow == core::OverflowPolicy::Error)
    return nup_failure(not_a_multiple(kind, total, per_sheet));

  const std::uint64_t whole = std::max(ceil_div(total, per_sheet), std::uint64_t{1});
  // Used for the size check and the reservation; the sheet count returned is taken from the filled
  // list. With 10 pages, 8 per sheet and a target of 5, whole is 2 and sheets is 5.
  const std::uint64_t sheets = std::max<std::uint64_t>(whole, job.target_sheets.value_or(0));
  if (auto bounded = check_plan_size(sheets, per_sheet); !bounded) return std::unexpected(std::move(bounded.error()));

  Contents out{{}, 0};
  out.entries.reserve(sheets * per_sheet);
  for (const auto& input : job.inputs)
    for (std::uint32_t p = 1; p <= input.pages; ++p) out.entries.push_back(PageRef{input.id, p});
  // The list is brought to whole sheets first and to the target after that: in the same example 16
  // entries are asked for, then 40.
  if (auto r = fill_slots(out.entries, whole * per_sheet, total, repeat_pages, overflow, kind); !r)
    return std::unexpected(std::move(r.error()));
  if (job.target_sheets) {
    if (auto r = fill_slots(out.entries, *job.target_sheets * per_sheet, total, repeat_pages, overflow, kind); !r)
      return std::unexpected(std::move(r.error()));
  }
  out.sheets = std::max<std::uint64_t>(out.entries.size() / per_sheet, 1);
  return out;
}

// The contents with each sheet's pages in its own order: cell i of a sheet takes the
// sheet's page order[i]. The order names each of a sheet's pages once.
std::expected<void, CoreError> order_each_sheet(Contents& contents, const std::vector<std::uint32_t>& order,
                                                std::uint64_t per_sheet) {
  // Tests that order is a permutation of 1 … per_sheet. The loop stops at the first number out of
  // range or named twice, and the test after it finds the page left unnamed: 1,1,3 stops at the
  // second 1 with 2 and 3 open. An order that is too long, such as 1,2,3,3, fails on its size.
  std::vector<bool> named(per_sheet, false);
  for (const std::uint32_t page : order) {
    if (page < 1 || page > per_sheet || named[page - 1]) break;
    named[page - 1] = true;
  }
  if (order.size() != per_sheet || std::ranges::find(named, false) != named.end())
    return nup_failure(fmt::format("the page order of each sheet ({}) must name each of its {} pages once",
                                   core::text::excerpt(fmt::format("{}", fmt::join(order, ","))), per_sheet));
  std::vector<SlotEntry>& entries = contents.entries;
  // Makes the list exactly whole sheets so that the copies below stay inside it; entries added
  // here are blanks.
  entries.resize(contents.sheets * per_sheet);
  // The sheet is read from a copy because its entries are overwritten on the way: done in place,
  // the order 2,1 would lose the first page. With 4,1,2,3 a sheet holding pages 5 to 8 becomes
  // 8,5,6,7. With duplex a sheet spans both sides, so a page can move from front to back.
  std::vector<SlotEntry> sheet(per_sheet);
  for (std::uint64_t first = 0; first < entries.size(); first += per_sheet) {
    std::copy_n(entries.begin() + first, per_sheet, sheet.begin());
    for (std::uint64_t i = 0; i < per_sheet; ++i) entries[first + i] = sheet[order[i] - 1];
  }
  return {};
}

}  // namespace

// Contents, slots and pins are worked out once; from sheet to sheet only the first entry moves on.
std::expected<Plan, CoreError> NUpPlanner::plan(const core::Job& job) const {
  const auto* grid = std::get_if<core::imposition::NUp>(&job.imposition.kind);
  if (!grid) {
    return nup_failure(
        fmt::format("NUpPlanner got wrong kind: {}", core::text::excerpt(core::debug_text(job.imposition.kind))));
  }
  auto grid_cells = grid_cell_count(grid->cols, grid->rows);
  if (!grid_cells) return std::unexpected(std::move(grid_cells.error()));
  const std::uint64_t cells = *grid_cells;

  std::uint64_t total = 0;
  for (const auto& input : job.inputs) {
    if (auto bounded = check_input_pages(input.filename, input.pages); !bounded)
      return std::unexpected(std::move(bounded.error()));
    total += input.pages;
  }
  // Refuses a job without inputs too, so inputs.front() below has an element.
  if (total == 0) return nup_failure("no source pages");

  const std::uint32_t n = static_cast<std::uint32_t>(cells);
  const bool duplex = job.duplex.has_value();
  // Entries one sheet uses up: a 2 × 2 grid takes 4, or 8 with duplex, where the last 4 are the
  // back.
  const std::uint64_t per_sheet = duplex ? 2 * std::uint64_t{n} : n;
  const std::string kind = core::text::excerpt(core::debug_text(job.imposition.kind));

  // Needed without duplex as well, since the block layout takes a back master either way.
  const core::Master back = back_master(job, job.duplex);
  const auto front_pinned = collect_pinned_cells(job.master_front, 0, n);
  const auto back_pinned = collect_pinned_cells(back, 0, n);

  // Exactly two inputs with duplex are split by side; three inputs, or two without duplex, flow
  // one after the other.
  auto contents = duplex && job.inputs.size() == 2 ? two_input_contents(job, kind, n)
                                                   : flowing_contents(job, kind, total, per_sheet);
  if (!contents) return std::unexpected(std::move(contents.error()));
  // Reordering follows the filling, so blanks and repeated pages move along with the rest.
  if (!grid->sheet_order.empty()) {
    if (auto ordered = order_each_sheet(*contents, grid->sheet_order, per_sheet); !ordered)
      return std::unexpected(std::move(ordered.error()));
  }

  auto slots = grid_geometry(usable_rect(job), grid->cols, grid->rows, job.gutter.h, job.gutter.v);
  if (!slots) return std::unexpected(std::move(slots.error()));
  // The mirrored slots keep the front's cell indexes, so pins and entries are looked up alike on
  // both sides.
  const std::vector<core::Rect> back_slots = mirror_back_rects(*slots, job);

  const InputIndex inputs(job.inputs);
  const auto front_pins = pinned_by_cell(front_pinned, n);
  const auto back_pins = pinned_by_cell(back_pinned, n);
  const SideLayout front_side{*slots, job.master_front, front_pins};
  const SideLayout back_side{back_slots, back, back_pins};
  const Flow flow{contents->entries, PageRef{job.inputs.front().id, 1}};
  const BlockPacker::Layout layout = grid_block_layout(job, *slots, back);
  const BlockPacker packer(layout);

  Plan plan;
  plan.sheets.reserve(contents->sheets);
  for (std::uint64_t s = 0; s < contents->sheets; ++s) {
    PlannedSheet sheet;
    sheet.index = static_cast<std::uint32_t>(s + 1);
    // On a 2 × 2 duplex grid the third sheet (s = 2) starts its front at entry 16 and its back at
    // entry 20.
    auto front = place_side(job, inputs, front_side, flow, s * per_sheet);
    if (!front) return std::unexpected(std::move(front.error()));
    sheet.front = std::move(*front);
    if (duplex) {
      auto back_cells = place_side(job, inputs, back_side, flow, s * per_sheet + n);
      if (!back_cells) return std::unexpected(std::move(back_cells.error()));
      sheet.back = std::move(*back_cells);
      // The backs are turned before packing, so the packer receives them as they will stand.
      turn_backs_upright(sheet.back, layout.sheet, job.duplex);
      // Pinned cells have a source too, so a back that carries just a pin raises no warning.
      if (std::none_of(sheet.back.begin(), sheet.back.end(), [](const PlacedCell& c) { return c.source.has_value(); }))
        plan.warnings.push_back(plan_warning::EmptyBackSide{sheet.index});
    }
    note_block(plan, sheet.index, packer.pack(sheet.front, sheet.back), layout);
    plan.sheets.push_back(std::move(sheet));
  }

  const auto& entries = contents->entries;
  // Counted in the flow, not on the sheets: a blank entry counts even where a pin covers it.
  plan.padded_pages = static_cast<std::uint32_t>(std::count(entries.begin(), entries.end(), std::nullopt));
  plan.total_pages_used = static_cast<std::uint32_t>(total);
  plan.sheet_size_pt = sheet_size(job);
  planner_log()->info("N-Up plan built cols={} rows={} n_sheets={} duplex={} pinned={} padded={}", grid->cols,
                      grid->rows, plan.sheets.size(), duplex, front_pinned.size() + back_pinned.size(),
                      plan.padded_pages);
  return plan;
}

}  // namespace folv::plan
