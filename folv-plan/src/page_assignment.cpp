/*
 * Extends lists of positions or slots to the length a layout needs, resolves each input's page
 * range to page numbers, and places one page in the slots of a sheet. Page ranges go through two
 * stages: the pages are first counted by arithmetic and held to the limits, and only then expanded
 * to a list. check_job_selection runs just the counting stage over all inputs, so a caller can
 * refuse an oversized job before any list exists. Failures are returned as values, and no state is
 * kept between calls.
 */
#include "folv/plan/page_assignment.hpp"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "folv/core/job.hpp"
#include "folv/core/page_range.hpp"
#include "folv/core/text.hpp"
#include "folv/plan/plan_limits.hpp"
#include "pinned_cells.hpp"

namespace folv::plan {

namespace {

core::CoreError not_a_multiple(std::string_view label, std::uint64_t length, std::uint64_t n) {
  return core::CoreError::planner(
      fmt::format("{}: page count {} is not a multiple of {} and the overflow rule is Error", label, length, n));
}

// How many pages an item selects of an input of `pages` pages (0 for an item that the
// expansion refuses as beyond the input).
std::uint64_t count_of(const core::PageRangeItem& item, std::uint32_t pages) {
  // Ranges include both ends: on a 10-page input, 3 to 7 gives 7 - 3 + 1 = 5, and an open range
  // from 8 gives 10 - 8 + 1 = 3.
  return std::visit(
      [&](const auto& v) -> std::uint64_t {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, core::PageRangeItem::Single>) return 1;
        else if constexpr (std::is_same_v<V, core::PageRangeItem::Range>)
          return v.last <= pages ? std::uint64_t{v.last} - v.first + 1 : 0;
        else return v.first <= pages ? std::uint64_t{pages} - v.first + 1 : 0;
      },
      item.value);
}

}  // namespace

std::expected<void, core::CoreError> pad_to_multiple(std::vector<Position>& positions, std::uint64_t n,
                                                     core::OverflowPolicy overflow, std::string_view label) {
  const std::size_t length = positions.size();
  // n must not be 0, since the remainder divides by it. Ten positions with n = 4 leave r = 2 and 2
  // missing. An empty list has remainder 0 and stays empty, so the cases below can rely on a last
  // element and a nonzero length.
  const std::uint64_t r = length % n;
  if (r == 0) return {};
  const std::uint64_t missing = n - r;
  switch (overflow) {
    case core::OverflowPolicy::Error: return std::unexpected(not_a_multiple(label, length, n));
    case core::OverflowPolicy::Ask:
    case core::OverflowPolicy::PadBlanks: positions.resize(length + missing); break;
    case core::OverflowPolicy::RepeatLast: positions.resize(length + missing, positions.back()); break;
    case core::OverflowPolicy::CyclePages:
      positions.reserve(length + missing);
      // The index wraps within the original positions: 3 positions with n = 8 gain copies of 0, 1,
      // 2, 0, 1.
      for (std::uint64_t i = 0; i < missing; ++i) positions.push_back(positions[i % length]);
      break;
  }
  return {};
}

std::expected<void, core::CoreError> fill_slots(std::vector<SlotEntry>& contents, std::uint64_t target,
                                                std::uint64_t cycle, const std::vector<PageRef>& repeat_pages,
                                                core::OverflowPolicy overflow, std::string_view label) {
  // Contents already at the target are left alone, even if they hold blanks and repeat pages are
  // given.
  if (contents.size() >= target) return {};
  if (!repeat_pages.empty()) {
    std::size_t k = 0;
    // Both loops share k, so the tail carries on where the gaps left off: with repeat pages A and
    // B, one gap and two missing slots, the gap gets A and the tail gets B, A.
    const auto next = [&] { return repeat_pages[k++ % repeat_pages.size()]; };
    for (auto& entry : contents)
      if (!entry) entry = next();
    contents.reserve(target);
    while (contents.size() < target) contents.push_back(next());
    return {};
  }
  switch (overflow) {
    case core::OverflowPolicy::Error:
      return std::unexpected(core::CoreError::planner(
          fmt::format("{}: page count {} cannot be extended to {} slots and the overflow rule is Error", label,
                      contents.size(), target)));
    case core::OverflowPolicy::Ask:
    case core::OverflowPolicy::PadBlanks: contents.resize(target); break;
    case core::OverflowPolicy::RepeatLast: {
      // Searching backwards skips trailing blanks, so the last real page is repeated; with no page
      // at all the tail is blank. The conditional below yields a copy, which stays valid if the
      // resize reallocates.
      auto last = std::find_if(contents.rbegin(), contents.rend(), [](const SlotEntry& e) { return e.has_value(); });
      contents.resize(target, last == contents.rend() ? SlotEntry{} : *last);
      break;
    }
    case core::OverflowPolicy::CyclePages:
      // A cycle of 0 has nothing to repeat and would make the remainder below divide by zero, so
      // the new slots stay blank.
      if (cycle == 0) {
        contents.resize(target);
        break;
      }
      contents.reserve(target);
      // cycle must not exceed the current size, or the first index would lie past the end. The
      // phase carries on: with cycle 4 and 6 entries, slot 6 copies slot 2 and slot 7 copies slot
      // 3.
      for (std::uint64_t i = contents.size(); i < target; ++i) contents.push_back(contents[i % cycle]);
      break;
  }
  return {};
}

namespace {

struct CountedRange {
  core::PageRange range;
  std::uint64_t pages = 0;
};

// The input's page range parsed, with the number of pages it selects. A long list of wide
// items could select far more pages than the input holds: the count is bounded before any
// list is made. (Page 0 is refused by the parser.)
std::expected<CountedRange, core::CoreError> counted_range(std::string_view job_range, const core::Input& input) {
  if (auto bounded = check_input_pages(input.filename, input.pages); !bounded)
    return std::unexpected(std::move(bounded.error()));
  // An input's own range replaces the job's range; the two are not combined.
  const std::string_view text = core::text::trim(input.page_range).empty() ? job_range : input.page_range;
  auto range = core::parse_page_range(text);
  if (!range) return std::unexpected(core::CoreError::input(input.filename, std::move(range.error())));
  std::uint64_t selected = range->is_all() ? input.pages : 0;
  for (const auto& item : range->items) {
    selected += count_of(item, input.pages);
    // Reading the error here relies on check_input_pages refusing every count above
    // max_pages_per_input.
    if (selected > max_pages_per_input) return std::unexpected(check_input_pages(input.filename, selected).error());
  }
  return CountedRange{std::move(*range), selected};
}

}  // namespace

std::expected<void, core::CoreError> check_job_selection(const core::Job& job) {
  // Pages are summed as selected, so one that is listed twice in a range counts twice.
  std::uint64_t total = 0;
  for (const auto& input : job.inputs) {
    auto counted = counted_range(job.imposition.page_range, input);
    if (!counted) return std::unexpected(std::move(counted.error()));
    total += counted->pages;
  }
  return check_job_pages(total);
}

std::expected<std::vector<std::uint32_t>, core::CoreError> input_selected_pages(std::string_view job_range,
                                                                                const core::Input& input) {
  auto counted = counted_range(job_range, input);
  if (!counted) return std::unexpected(std::move(counted.error()));
  auto pages = core::expand_page_range(counted->range, input.pages);
  if (!pages) return std::unexpected(core::CoreError::input(input.filename, std::move(pages.error())));
  return std::move(*pages);
}

std::expected<std::vector<PlacedCell>, core::CoreError> collect_placed_cells(const std::vector<core::Rect>& slots,
                                                                             const core::Master& master,
                                                                             const core::Job& job,
                                                                             const InputIndex& inputs,
                                                                             const PageRef& page) {
  std::vector<PlacedCell> cells;
  cells.reserve(slots.size());
  for (std::uint32_t i = 0; i < slots.size(); ++i) {
    // A pin wins over the page passed in. Slots beyond the master's cells have no definition to
    // pin them, so they show the common page.
    const std::optional<PageRef> pinned = i < master.cells.size() ? pinned_page(master.cells[i]) : std::nullopt;
    const PageRef& shown = pinned ? *pinned : page;
    auto placement = place_page_in_cell(slots[i], job, inputs, master.cells, i, shown.input, shown.page, true);
    if (!placement) return std::unexpected(std::move(placement.error()));
    cells.push_back(placed_cell(i, shown, *placement, pinned.has_value()));
  }
  return cells;
}

}  // namespace folv::plan
