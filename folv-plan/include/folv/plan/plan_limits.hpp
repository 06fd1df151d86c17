// Bounds on what one plan may hold, checked before anything is allocated so that a job
// from outside cannot make the planner exhaust memory.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <string_view>

#include "folv/core/error.hpp"
#include "folv/core/geometry.hpp"

namespace folv::plan {

inline constexpr std::uint64_t max_pages_per_input = 1'000'000;
inline constexpr std::uint64_t max_cells_per_side = 10'000;
inline constexpr std::uint64_t max_sheets = 1'000'000;
inline constexpr std::uint64_t max_placed_cells = 4'000'000;
// The largest page side PDF holds without /UserUnit, and the smallest length a 32-bit
// real keeps apart from 0.
inline constexpr double max_sheet_side_pt = 14'400;
inline constexpr double min_sheet_side_pt = std::numeric_limits<float>::min();

// An input of `pages` pages, or a selection of that many pages of it.
std::expected<void, core::CoreError> check_input_pages(std::string_view filename, std::uint64_t pages);

// An input known to hold more pages than the bound, before they are all counted.
core::CoreError input_pages_beyond_bound(std::string_view filename);

// `pages` selected pages over all the inputs of a job: no more than one plan may place.
std::expected<void, core::CoreError> check_job_pages(std::uint64_t pages);

// A sheet whose sides are positive and finite but outside what PDF can hold; the
// other sizes are left to the geometry checks.
std::expected<void, core::CoreError> check_sheet_size(const core::Size& sheet);

// A cols × rows grid on each side.
std::expected<void, core::CoreError> check_cells_per_side(std::uint32_t cols, std::uint32_t rows);

// The cells of a planner's cols × rows grid: at least one, and within the bound per side.
std::expected<std::uint32_t, core::CoreError> grid_cell_count(std::uint32_t cols, std::uint32_t rows);

// `sheets` sheets of `cells_per_sheet` placed cells each (both sides).
std::expected<void, core::CoreError> check_plan_size(std::uint64_t sheets, std::uint64_t cells_per_sheet);

}  // namespace folv::plan
