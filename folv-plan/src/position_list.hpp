// Position lists over the page sequence: every page of every input in input order,
// numbered from 1, and the lists of numbers (or blanks) that the folding, plate and
// leaf planners lay out.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "folv/core/cells.hpp"
#include "folv/core/error.hpp"
#include "folv/core/geometry.hpp"
#include "folv/core/job_fwd.hpp"
#include "folv/plan/cell_placement.hpp"
#include "folv/plan/page_assignment.hpp"
#include "folv/plan/plan.hpp"

namespace folv::plan {

// The number of pages of all inputs; an input beyond the page bound is refused.
std::expected<std::uint64_t, core::CoreError> count_source_pages(const core::Job& job);

// Every page of every input, inputs in job order, each from page 1.
std::vector<PageRef> page_sequence(const core::Job& job);

// The positions 1 … count.
std::vector<Position> numbered_positions(std::uint64_t count);

std::uint32_t count_blanks(std::span<const Position> positions);

// The page a position shows: entry k (from 1) of the sequence, or none for a blank or a
// number outside the sequence.
std::optional<PageRef> page_at(std::span<const PageRef> sequence, const Position& position);

// Places the page of a position in `rect` without declared sizes; a blank is placed with
// the size of page 1 of the job's first input and keeps no source and no bleed.
std::expected<PlacedCell, core::CoreError> place_position(const core::Rect& rect, const core::Job& job,
                                                          const InputIndex& inputs,
                                                          std::span<const core::CellDef> cells,
                                                          std::uint32_t cell_index, std::span<const PageRef> sequence,
                                                          const Position& position);

// The smallest multiple of `n` (n > 0) not below `length`.
constexpr std::uint64_t round_up(std::uint64_t length, std::uint64_t n) { return (length + n - 1) / n * n; }

}  // namespace folv::plan
