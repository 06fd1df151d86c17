/*
 * Applies page ranges around an inner planner, so that the inner one can number pages from 1
 * without gaps. The link between the two numberings is the Selections map, built anew for each
 * call: entry k of an input's list is the original page that the inner planner sees as page k + 1.
 * The map is used to shorten the inputs and renumber pinned cells before the inner call, and to
 * restore page numbers after it. When no range changes anything, the inner planner gets the
 * caller's job itself.
 */
#include "page_range_planner.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "folv/core/job.hpp"
#include "folv/core/record.hpp"
#include "folv/core/text.hpp"
#include "folv/plan/page_assignment.hpp"
#include "folv/plan/plan_limits.hpp"

namespace folv::plan {

namespace {

using core::CoreError;
using Selections = std::unordered_map<core::InputId, std::vector<std::uint32_t>>;

std::unexpected<CoreError> range_failure(std::string text) {
  return std::unexpected(CoreError::planner(std::move(text)));
}

// Order matters as well as size: for 3 pages, 1, 2, 3 is whole, but 3, 2, 1 is not and must still
// go through the renumbering.
bool is_whole(const std::vector<std::uint32_t>& selection, std::uint32_t pages) {
  if (selection.size() != pages) return false;
  for (std::uint32_t k = 0; k < pages; ++k)
    if (selection[k] != k + 1) return false;
  return true;
}

// The pointer refers into job.inputs, so it is valid only as long as that list is unchanged.
const core::Input* input_with_id(const core::Job& job, const core::InputId& id) {
  auto it = std::find_if(job.inputs.begin(), job.inputs.end(), [&](const core::Input& in) { return in.id == id; });
  return it == job.inputs.end() ? nullptr : &*it;
}

// Points the pinned cells of a master at their pages' positions in the shortened inputs.
std::expected<void, CoreError> renumber_pinned(core::Master& master, const core::Job& job,
                                               const Selections& selections) {
  for (auto& cell : master.cells) {
    if (!cell.is_manual_override || !cell.source) continue;
    auto found = selections.find(cell.source->input_id);
    if (found == selections.end()) continue;
    // page_index counts from 0 and selections from 1; the sum is made in 64 bits so the largest
    // index does not wrap to 0.
    const std::uint64_t page = std::uint64_t{cell.source->page_index} + 1;
    const auto& selection = found->second;
    auto at = std::find(selection.begin(), selection.end(), page);
    if (at == selection.end()) {
      const core::Input* input = input_with_id(job, cell.source->input_id);
      return range_failure(fmt::format("cell {} is pinned to page {} of input '{}', which is outside its page range",
                                       cell.index, page, input ? input->filename : std::string()));
    }
    // With selection 4, 6, 9, index 5 means page 6, found at position 1, so the index becomes 1. A
    // page selected twice resolves to its first position.
    cell.source->page_index = static_cast<std::uint32_t>(at - selection.begin());
  }
  return {};
}

// The job as the inner planners see it: every restricted input shortened to its selection.
std::expected<core::Job, CoreError> restricted_job(const core::Job& job, const Selections& selections) {
  // Selections are found by input id, so two inputs under one id would read each other's.
  std::unordered_set<std::string> ids;
  // This check has to come before the map is read, because a second input with the same id has
  // already overwritten the first one's selection.
  for (const auto& input : job.inputs) {
    if (!ids.insert(input.id.to_string()).second) {
      return range_failure(fmt::format("input '{}' has the id {} of another input; a page range needs distinct ids",
                                       input.filename, input.id.to_string()));
    }
  }
  core::Job copy = job;
  // Inputs that rely on the job's range get its text copied in below, so whole inputs are not
  // marked as restricted by it.
  copy.imposition.page_range.clear();
  for (auto& input : copy.inputs) {
    const auto& selection = selections.at(input.id);
    if (is_whole(selection, input.pages)) {
      input.page_range.clear();
      continue;
    }
    if (!input.page_sizes_pt.empty()) {
      // Sizes recorded past the last page are never read.
      if (input.page_sizes_pt.size() < input.pages) {
        return range_failure(
            fmt::format("input '{}' has {} recorded page sizes for {} pages; a page range needs one per page",
                        input.filename, input.page_sizes_pt.size(), input.pages));
      }
      core::PageSizes sizes;
      // Sizes follow the order of the selection: for pages 5, 2 the entries at 4 and 1 are taken,
      // in that order.
      for (std::uint32_t page : selection) sizes.append(input.page_sizes_pt.at(page - 1));
      input.page_sizes_pt = std::move(sizes);
      if (!input.page_sizes_pt.empty()) input.page_size_pt = input.page_sizes_pt.front();
    }
    // The original page count is needed by the checks above, so it is replaced only now.
    input.pages = static_cast<std::uint32_t>(selection.size());
    // Tells the planners below that the input is restricted; they do not apply it again.
    if (core::text::trim(input.page_range).empty()) input.page_range = job.imposition.page_range;
  }
  // Pins are changed in the copy, while the untouched job is used to look up file names for
  // messages.
  if (auto r = renumber_pinned(copy.master_front, job, selections); !r) return std::unexpected(std::move(r.error()));
  if (copy.master_back && !copy.back_is_derived) {
    if (auto r = renumber_pinned(*copy.master_back, job, selections); !r) return std::unexpected(std::move(r.error()));
  }
  return copy;
}

// Gives every placed page its number in its own input again.
std::expected<void, CoreError> translate_back(Plan& plan, const Selections& selections) {
  for (auto& sheet : plan.sheets) {
    for (auto* side : {&sheet.front, &sheet.back}) {
      for (auto& cell : *side) {
        if (!cell.source) continue;
        auto found = selections.find(cell.source->input);
        if (found == selections.end())
          return range_failure(
              fmt::format("planned cell references unknown input {}", debug_input_id(cell.source->input)));
        const auto& selection = found->second;
        const std::uint32_t page = cell.source->page;
        // Page 0 must be refused here, since page - 1 would wrap around.
        if (page == 0 || page > selection.size()) {
          return range_failure(
              fmt::format("planned page {} is outside the {} selected pages of the input", page, selection.size()));
        }
        // With selection 4, 6, 9, planned page 2 becomes page 6.
        cell.source->page = selection[page - 1];
      }
    }
  }
  return {};
}

}  // namespace

// Only this exact spelling counts as unrestricted. A range such as 1-10 on a 10-page input is
// reported as restricted, and plan finds out later through is_whole that it changes nothing.
bool page_range_is_restricted(std::string_view text) {
  const std::string_view trimmed = core::text::trim(text);
  return !trimmed.empty() && trimmed != "all";
}

std::expected<Plan, CoreError> PageRangePlanner::plan(const core::Job& job) const {
  const bool any_range = page_range_is_restricted(job.imposition.page_range) ||
                         std::any_of(job.inputs.begin(), job.inputs.end(), [](const core::Input& input) {
                           return page_range_is_restricted(input.page_range);
                         });
  if (!any_range) {
    // No selection is made on this path, so the page limit that counted_range would apply is
    // checked here.
    for (const auto& input : job.inputs) {
      if (auto bounded = check_input_pages(input.filename, input.pages); !bounded)
        return std::unexpected(std::move(bounded.error()));
    }
    return inner_->plan(job);
  }
  // The selections are lists of page numbers: their total is bounded before any is made.
  if (auto bounded = check_job_selection(job); !bounded) return std::unexpected(std::move(bounded.error()));
  Selections selections;
  bool whole = true;
  for (const auto& input : job.inputs) {
    auto selection = input_selected_pages(job.imposition.page_range, input);
    if (!selection) return std::unexpected(std::move(selection.error()));
    whole = whole && is_whole(*selection, input.pages);
    selections.insert_or_assign(input.id, std::move(*selection));
  }
  // Every selection lists its input's pages in full and in order, so neither a copy nor a
  // translation is needed.
  if (whole) return inner_->plan(job);

  auto restricted = restricted_job(job, selections);
  if (!restricted) return std::unexpected(std::move(restricted.error()));
  auto plan = inner_->plan(*restricted);
  if (!plan) return plan;
  if (auto r = translate_back(*plan, selections); !r) return std::unexpected(std::move(r.error()));
  return plan;
}

}  // namespace folv::plan
