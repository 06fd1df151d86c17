/*
 * Holds planning requests to fixed bounds, turning anything beyond them into a planner error whose
 * text can be shown as it stands. The checks keep no state and look only at their arguments, so
 * each can run as soon as its number is known, before any cells are placed. A value equal to its
 * bound passes. Only grid_cell_count builds on another check, check_cells_per_side.
 */
#include "folv/plan/plan_limits.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "folv/core/text.hpp"

namespace folv::plan {

std::expected<void, core::CoreError> check_input_pages(std::string_view filename, std::uint64_t pages) {
  if (pages <= max_pages_per_input) return {};
  return std::unexpected(core::CoreError::planner(
      fmt::format("input '{}' has {} pages to plan; at most {} pages of one input can be planned", filename, pages,
                  max_pages_per_input)));
}

// For a caller that knows the bound is passed but not the exact count: it tests nothing and
// returns the error itself.
core::CoreError input_pages_beyond_bound(std::string_view filename) {
  return core::CoreError::planner(
      fmt::format("input '{}' has more than {} pages; at most {} pages of one input can be planned", filename,
                  max_pages_per_input, max_pages_per_input));
}

std::expected<void, core::CoreError> check_job_pages(std::uint64_t pages) {
  if (pages <= max_placed_cells) return {};
  return std::unexpected(core::CoreError::planner(fmt::format(
      "the job selects {} pages in all; at most {} pages can be placed in one plan", pages, max_placed_cells)));
}

std::expected<void, core::CoreError> check_sheet_size(const core::Size& sheet) {
  const auto beyond = [](double side) {
    // Zero, negative and non-finite sides count as not beyond, so they pass here;
    // check_plan_geometry has its own finding for them.
    return std::isfinite(side) && side > 0 && (side < min_sheet_side_pt || side > max_sheet_side_pt);
  };
  if (!beyond(sheet.w) && !beyond(sheet.h)) return {};
  return std::unexpected(core::CoreError::planner(fmt::format(
      "sheet size {} x {} pt is beyond what PDF can hold: each side must be at most {} pt and at least {} pt",
      core::text::debug(sheet.w), core::text::debug(sheet.h), core::text::display(max_sheet_side_pt),
      core::text::debug(static_cast<float>(min_sheet_side_pt)))));
}

std::expected<void, core::CoreError> check_cells_per_side(std::uint32_t cols, std::uint32_t rows) {
  // Widened before multiplying: in 32 bits, 65536 × 65536 would wrap to 0 and pass. An empty grid
  // passes too; grid_cell_count refuses it.
  const std::uint64_t cells = std::uint64_t{cols} * rows;
  if (cells <= max_cells_per_side) return {};
  return std::unexpected(core::CoreError::planner(fmt::format(
      "a {} × {} grid has {} cells per side; at most {} can be planned", cols, rows, cells, max_cells_per_side)));
}

std::expected<std::uint32_t, core::CoreError> grid_cell_count(std::uint32_t cols, std::uint32_t rows) {
  const std::uint64_t cells = std::uint64_t{cols} * rows;
  // Past this test the product fits 32 bits, which keeps the final cast lossless.
  if (cells > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(core::CoreError::planner(fmt::format("a {} × {} grid has too many cells", cols, rows)));
  if (cells == 0) return std::unexpected(core::CoreError::planner("cols × rows must be at least 1"));
  if (auto bounded = check_cells_per_side(cols, rows); !bounded) return std::unexpected(std::move(bounded.error()));
  return static_cast<std::uint32_t>(cells);
}

std::expected<void, core::CoreError> check_plan_size(std::uint64_t sheets, std::uint64_t cells_per_sheet) {
  // Must precede the multiplication, since it bounds one factor; cells_per_sheet is not tested
  // here, so the caller has to pass a bounded one.
  if (sheets > max_sheets) {
    return std::unexpected(core::CoreError::planner(
        fmt::format("the plan needs {} sheets; at most {} can be planned", sheets, max_sheets)));
  }
  const std::uint64_t cells = sheets * cells_per_sheet;  // both factors are bounded: no overflow
  if (cells > max_placed_cells) {
    return std::unexpected(core::CoreError::planner(
        fmt::format("the plan needs {} placed cells; at most {} can be planned", cells, max_placed_cells)));
  }
  return {};
}

}  // namespace folv::plan
