/*
 * Adds a flat cover sheet to the plan an inner planner makes for the body. Planning collects the
 * selected pages by input in one shared map, and the cover pages are taken out of that map before
 * a reduced copy of the job goes to the inner planner. The spine can be sized only after that
 * call, since its width depends on the body's page count. Two panels are then laid out around the
 * spine and placed on the sheet's front, and again on its back, turned over if the job is duplex.
 * A failing step ends the planning with its error.
 */
#include "cover_spine.hpp"

#include <cmath>
#include <optional>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "folv/core/job.hpp"
#include "folv/core/job_bleed.hpp"
#include "folv/core/text.hpp"
#include "folv/plan/cell_placement.hpp"
#include "folv/plan/job_kinds.hpp"
#include "folv/plan/page_assignment.hpp"
#include "planner_fail.hpp"
#include "units.hpp"

namespace folv::plan {

namespace {

using core::text::fixed;

// Cover pages are allowed to differ from the front cover by this much.
constexpr double size_tolerance_pt = 0.5;

struct CoverPages {
  PageRef outer_front;
  PageRef outer_back;
  std::optional<PageRef> inside_front;
  std::optional<PageRef> inside_back;
};

std::expected<void, core::CoreError> check_settings(const core::Job& job) {
  const core::CoverSpec& cover = job.cover;
  if (!std::isfinite(cover.cover_thickness_mm) || !(cover.cover_thickness_mm > 0)) {
    return fail(fmt::format("cover thickness must be a positive number of mm, got {}",
                            core::text::display(cover.cover_thickness_mm)));
  }
  if (cover.manual_spine_mm && (!std::isfinite(*cover.manual_spine_mm) || *cover.manual_spine_mm < 0)) {
    return fail(
        fmt::format("manual spine width must be 0 mm or more, got {}", core::text::display(*cover.manual_spine_mm)));
  }
  const double paper = job.creep.paper_thickness_mm;
  if (!std::isfinite(paper) || !(paper > 0)) {
    return fail(fmt::format("paper thickness must be a positive number of mm to compute the spine, got {}",
                            core::text::display(paper)));
  }
  // An automatic axis is settled by a vote of the inputs, not of their pages. Two landscape files
  // against one portrait file count as horizontal and are refused; a tie, or square pages only,
  // counts as vertical and passes.
  bool horizontal = job.binding_axis == core::BindingAxis::Horizontal;
  if (job.binding_axis == core::BindingAxis::Auto) {
    std::size_t landscape = 0, portrait = 0;
    for (const auto& input : job.inputs) {
      if (input.page_size_pt.w > input.page_size_pt.h) ++landscape;
      else if (input.page_size_pt.h > input.page_size_pt.w) ++portrait;
    }
    horizontal = landscape > portrait;
  }
  if (horizontal) return fail("a cover spread needs a vertical spine; set the binding axis to Vertical");
  return {};
}

// Takes the separate cover file's pages out of the selections.
std::expected<CoverPages, core::CoreError> separate_cover(const core::Job& job, const InputIndex& inputs,
                                                          PageSelections& selections) {
  const auto& id = job.cover.separate_input;
  if (!id) return fail("the cover source is a separate file but no cover input is selected");
  const core::Input* input = inputs.find(*id);
  if (!input) return fail(fmt::format("the separate cover input {} is not part of the job", debug_input_id(*id)));
  // The list is moved out before its entry is erased, so it outlives the entry. With the entry
  // gone, restrict_job_pages drops this input from the body.
  const std::vector<std::uint32_t> pages = std::move(selections.at(*id));
  selections.erase(*id);
  if (pages.size() < 4) {
    return fail(fmt::format(
        "the separate cover file '{}' needs 4 pages (outer front, inside front, inside back, outer back), got {}",
        input->filename, pages.size()));
  }
  // The file is read in reading order, while the fields start with the outer pages. A selection of
  // 5-8 gives outer front 5, outer back 8, inside front 6 and inside back 7.
  return CoverPages{{*id, pages[0]}, {*id, pages[3]}, PageRef{*id, pages[1]}, PageRef{*id, pages[2]}};
}

// Takes the first and the last selected page of the job out of the selections.
std::expected<CoverPages, core::CoreError> main_input_cover(const core::Job& job, PageSelections& selections) {
  std::size_t count = 0;
  const core::Input* first = nullptr;
  const core::Input* last = nullptr;
  for (const auto& input : job.inputs) {
    const std::size_t selected = selections.at(input.id).size();
    // Inputs without selected pages are passed over, so first and last both point at non-empty
    // lists and front() and back() below are valid.
    if (selected == 0) continue;
    if (!first) first = &input;
    last = &input;
    count += selected;
  }
  // Three is the least that leaves a body page once both covers are taken, which is why plan()
  // checks for an empty body only with a separate cover file.
  if (count < 3) {
    return fail(fmt::format(
        "a cover from the main input needs at least 3 pages (front cover, body, back cover), got {}", count));
  }
  // Both references may name the same list when one input holds the whole selection. The minimum
  // of three keeps it non-empty after the first erase: pages 1-4 give front 1, back 4 and body
  // 2-3.
  std::vector<std::uint32_t>& front_pages = selections.at(first->id);
  const PageRef front{first->id, front_pages.front()};
  front_pages.erase(front_pages.begin());
  std::vector<std::uint32_t>& back_pages = selections.at(last->id);
  const PageRef back{last->id, back_pages.back()};
  back_pages.pop_back();
  return CoverPages{front, back, std::nullopt, std::nullopt};
}

// The front cover's size, which every other cover page must share.
std::expected<core::Size, core::CoreError> cover_size(const InputIndex& inputs, const CoverPages& pages) {
  auto front = page_size_of(inputs, pages.outer_front.input, pages.outer_front.page);
  if (!front) return front;
  const core::Size size = *front;
  // The outer back is wrapped in an optional so that the three share one type in the list; inside
  // pages that are absent are skipped. Width and height are each compared with the front cover, so
  // beside a front 595 pt wide, 594.5 to 595.5 passes.
  for (const auto& page : {std::optional(pages.outer_back), pages.inside_front, pages.inside_back}) {
    if (!page) continue;
    auto other = page_size_of(inputs, page->input, page->page);
    if (!other) return other;
    if (std::abs(other->w - size.w) > size_tolerance_pt || std::abs(other->h - size.h) > size_tolerance_pt) {
      return fail(fmt::format("cover pages differ in size: the front cover is {} x {} pt, page {} is {} x {} pt",
                              fixed(size.w, 2), fixed(size.h, 2), page->page, fixed(other->w, 2), fixed(other->h, 2)));
    }
  }
  // page_size_of refuses a page without area, so the panels always have one.
  return size;
}

// The input holding the outer front sets the bleed for the whole cover, even when the back cover
// comes from another input.
std::expected<core::Bleed, core::CoreError> cover_bleed(const core::Job& job, const InputIndex& inputs,
                                                        const PageRef& outer_front) {
  const core::Input* input = inputs.find(outer_front.input);
  if (!input) return fail(fmt::format("cover input {} is not part of the job", debug_input_id(outer_front.input)));
  return core::input_bleed(job, *input).bleed;
}

// One panel of the cover: its trim, its bleed (none toward the spine) and its pages.
struct Panel {
  core::Rect trim;
  // Filled in the order top, right, bottom, left: the left panel has 0 on its right and the right
  // panel 0 on its left, where they meet the spine.
  core::Bleed bleed;
  PageRef outside;
  std::optional<PageRef> inside;
};

// The cover sheet's back: the inside cells behind the panels, left to right.
std::expected<std::vector<PlacedCell>, core::CoreError> inside_cells(const core::Job& job, const InputIndex& inputs,
                                                                     const Panel (&panels)[2], core::Size media,
                                                                     const core::Bleed& b) {
  std::vector<PlacedCell> cells;
  for (std::uint32_t k = 0; k < 2; ++k) {
    const Panel& panel = panels[k];
    core::Rect trim = panel.trim;
    if (job.duplex) trim = back_rect(trim, media, *job.duplex == core::Duplex::ShortEdge);
    core::Bleed bleed = panel.bleed;
    // Mirrored across the width, the outer edge's bleed goes with the panel to the other side.
    if (std::abs(trim.x - panel.trim.x) > 0x1p-52) {
      bleed = k == 0 ? core::Bleed{b.top, b.left, b.bottom, 0} : core::Bleed{b.top, 0, b.bottom, b.right};
    }
    // A panel without an inside page still goes through placement, as with a cover from the main
    // input, so the back has two cells like the front.
    auto cell = place_cover_cell(inputs, k, panel.inside, trim, bleed);
    if (!cell) return std::unexpected(std::move(cell.error()));
    cells.push_back(std::move(*cell));
  }
  // Turning the sheet can exchange the panels' sides, so the cells are put back in left to right
  // order and renumbered to match.
  if (cells[1].trim_rect_pt.x < cells[0].trim_rect_pt.x) std::swap(cells[0], cells[1]);
  cells[0].cell_index = 0;
  cells[1].cell_index = 1;
  return cells;
}

// Joins runs of consecutive pages and keeps the order and any repeats: 1,2,3,7,9,10 becomes
// "1-3,7,9-10", and 5,4,4 stays "5,4,4".
std::string page_ranges_text(const std::vector<std::uint32_t>& pages) {
  std::string text;
  for (std::size_t i = 0; i < pages.size();) {
    // The run test below adds in 64 bits, so the highest 32-bit page number cannot wrap to 0 and
    // seem to continue into a page 0.
    std::size_t end = i + 1;
    while (end < pages.size() && std::uint64_t{pages[end - 1]} + 1 == pages[end]) ++end;
    if (!text.empty()) text += ',';
    text += end - i == 1 ? fmt::format("{}", pages[i]) : fmt::format("{}-{}", pages[i], pages[end - 1]);
    i = end;
  }
  return text;
}

}  // namespace

core::Job restrict_job_pages(const core::Job& job, const PageSelections& selections) {
  core::Job copy = job;
  // Must run before the ranges are written: it leaves only inputs with a non-empty entry, so at()
  // below cannot throw.
  std::erase_if(copy.inputs, [&](const core::Input& input) {
    auto found = selections.find(input.id);
    return found == selections.end() || found->second.empty();
  });
  for (auto& input : copy.inputs) input.page_range = page_ranges_text(selections.at(input.id));
  return copy;
}

// An odd last page takes a leaf of its own: 101 pages make 50 + 1 = 51 leaves, and with 0.3 mm
// cover and 0.1 mm paper the spine is 0.6 + 5.1 = 5.7 mm. Halving before adding the remainder
// avoids overflow at the largest count.
double spine_width_mm(double cover_thickness_mm, double paper_thickness_mm, std::uint32_t body_pages) {
  const std::uint32_t leaves = body_pages / 2 + body_pages % 2;
  return 2 * cover_thickness_mm + paper_thickness_mm * leaves;
}

std::expected<Plan, core::CoreError> CoverPlanner::plan(const core::Job& job) const {
  if (!job_needs(job).cover || job.cover.source == core::CoverSource::None)
    return inner_->plan(job);
  if (auto valid = check_settings(job); !valid) return std::unexpected(std::move(valid.error()));
  // Every body page is placed: the selections' total is bounded before any list is made.
  if (auto bounded = check_job_selection(job); !bounded) return std::unexpected(std::move(bounded.error()));

  PageSelections selections;
  for (const auto& input : job.inputs) {
    auto pages = input_selected_pages(job.imposition.page_range, input);
    if (!pages) return std::unexpected(std::move(pages.error()));
    // An input with nothing selected gets an entry too; the cover helpers look inputs up with at()
    // and rely on it.
    selections[input.id] = std::move(*pages);
  }
  // Built on the full job, not the body's copy, so cover pages can still be looked up after their
  // input has left the body.
  const InputIndex inputs(job.inputs);
  const bool separate = job.cover.source == core::CoverSource::Separate;
  auto pages = separate ? separate_cover(job, inputs, selections) : main_input_cover(job, selections);
  if (!pages) return std::unexpected(std::move(pages.error()));
  const core::Job body_job = restrict_job_pages(job, selections);
  if (separate && body_job.inputs.empty())
    return fail("the job has no body pages: every input other than the separate cover is empty");

  auto plan = inner_->plan(body_job);
  if (!plan) return plan;

  CoverPlan cover;
  // Padding counts as well, because blank pages add paper: 94 used and 2 padded pages give 96, or
  // 48 leaves.
  cover.body_pages = plan->total_pages_used + plan->padded_pages;
  // A manual width of 0 counts as set and gives a cover without a spine gap; only an absent one
  // falls back to the computed width.
  cover.spine_mm = job.cover.manual_spine_mm.value_or(
      spine_width_mm(job.cover.cover_thickness_mm, job.creep.paper_thickness_mm, cover.body_pages));
  const double spine = cover.spine_mm * points_per_mm;
  auto size = cover_size(inputs, *pages);
  if (!size) return std::unexpected(std::move(size.error()));
  auto bleed = cover_bleed(job, inputs, pages->outer_front);
  if (!bleed) return std::unexpected(std::move(bleed.error()));
  const double w = size->w, h = size->h;
  const core::Bleed& b = *bleed;

  // Bleed surrounds the spread but not the spine. With 400 x 600 pt panels, a 20 pt spine and 9 pt
  // bleeds, the media is 838 x 618 and the trim 820 x 600 at (9, 9).
  cover.media_size_pt = {b.left + w + spine + w + b.right, b.bottom + h + b.top};
  cover.trim_rect_pt = {b.left, b.bottom, 2 * w + spine, h};
  // Reading direction changes only which pages a panel gets; the rectangles and bleeds stay with
  // their side of the sheet.
  const bool rtl = job.reading_direction == core::ReadingDirection::Rtl;
  // Left to right the back cover is on the left, the front cover on the right.
  const Panel panels[2] = {{{b.left, b.bottom, w, h},
                            {b.top, 0, b.bottom, b.left},
                            rtl ? pages->outer_front : pages->outer_back,
                            rtl ? pages->inside_front : pages->inside_back},
                           {{b.left + w + spine, b.bottom, w, h},
                            {b.top, b.right, b.bottom, 0},
                            rtl ? pages->outer_back : pages->outer_front,
                            rtl ? pages->inside_back : pages->inside_front}};

  cover.sheet.index = 0;
  for (std::uint32_t k = 0; k < 2; ++k) {
    auto cell = place_cover_cell(inputs, k, panels[k].outside, panels[k].trim, panels[k].bleed);
    if (!cell) return std::unexpected(std::move(cell.error()));
    cover.sheet.front.push_back(std::move(*cell));
  }
  auto back = inside_cells(job, inputs, panels, cover.media_size_pt, b);
  if (!back) return std::unexpected(std::move(back.error()));
  cover.sheet.back = std::move(*back);
  cover.separate_output_pdf = job.cover.separate_output_pdf;
  // The cover is kept beside the body's sheets, so the page counts the inner planner reported stay
  // as they were.
  plan->cover = std::move(cover);
  return plan;
}

}  // namespace folv::plan
