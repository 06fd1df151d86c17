// Which page goes to which position before anything is placed: the lists of pages,
// their extension to whole sheets by the overflow rule, the pages an input's page range
// selects, and the walk over a grid that places one cell after the other.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "folv/core/cells.hpp"
#include "folv/core/error.hpp"
#include "folv/core/geometry.hpp"
#include "folv/core/imposition.hpp"
#include "folv/core/job_fwd.hpp"
#include "folv/plan/cell_placement.hpp"
#include "folv/plan/plan.hpp"

namespace folv::plan {

// An entry of a position list: a number from 1 into the job's page sequence, or a blank.
using Position = std::optional<std::uint32_t>;

// An entry of the slot contents of a grid planner: a page, or a blank.
using SlotEntry = std::optional<PageRef>;

// Appends entries until the length is a multiple of `n` (n > 0), by the overflow rule.
std::expected<void, core::CoreError> pad_to_multiple(std::vector<Position>& positions, std::uint64_t n,
                                                     core::OverflowPolicy overflow, std::string_view label);

// Extends the contents to `target` entries. With repeat pages, blanks are filled and
// entries appended from them in turn, whatever the rule; otherwise the overflow rule
// decides, CyclePages repeating the first `cycle` entries.
std::expected<void, core::CoreError> fill_slots(std::vector<SlotEntry>& contents, std::uint64_t target,
                                                std::uint64_t cycle, const std::vector<PageRef>& repeat_pages,
                                                core::OverflowPolicy overflow, std::string_view label);

// The pages (from 1) that the input's own page range, or else the job's, selects, in
// range order with duplicates. A range selecting more pages than one input may hold is
// refused before the list is made.
std::expected<std::vector<std::uint32_t>, core::CoreError> input_selected_pages(std::string_view job_range,
                                                                                const core::Input& input);

// Counts what `input_selected_pages` would select of every input of the job, without
// making the lists, and refuses a job that selects more pages than one plan may place.
std::expected<void, core::CoreError> check_job_selection(const core::Job& job);

// Places a cell in each slot in order: the pinned page of the master cell when it has
// one, else `page`. The first failure is returned and the cells already made are dropped.
std::expected<std::vector<PlacedCell>, core::CoreError> collect_placed_cells(const std::vector<core::Rect>& slots,
                                                                             const core::Master& master,
                                                                             const core::Job& job,
                                                                             const InputIndex& inputs,
                                                                             const PageRef& page);

}  // namespace folv::plan
