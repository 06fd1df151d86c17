/*
 * Numbers the pages of all inputs in one run from 1 and places single positions of that run. An
 * empty position is a blank. The pages are counted first, the positions numbered from that count,
 * and place_position then looks each one up in the sequence; count and sequence cover the same
 * inputs, so the numbers fit.
 */
#include "position_list.hpp"

#include <algorithm>

#include "folv/core/job.hpp"
#include "folv/plan/plan_limits.hpp"

namespace folv::plan {

// Each input is checked before it is added. A job without inputs gives 0 and no error, so the
// caller has to refuse it.
std::expected<std::uint64_t, core::CoreError> count_source_pages(const core::Job& job) {
  std::uint64_t total = 0;
  for (const auto& input : job.inputs) {
    if (auto bounded = check_input_pages(input.filename, input.pages); !bounded)
      return std::unexpected(std::move(bounded.error()));
    total += input.pages;
  }
  return total;
}

// Inputs of 3 and 2 pages give five entries, the fourth being page 1 of the second input.
std::vector<PageRef> page_sequence(const core::Job& job) {
  std::size_t total = 0;
  for (const auto& input : job.inputs) total += input.pages;
  std::vector<PageRef> sequence;
  sequence.reserve(total);
  for (const auto& input : job.inputs)
    for (std::uint32_t p = 1; p <= input.pages; ++p) sequence.push_back({input.id, p});
  return sequence;
}

std::vector<Position> numbered_positions(std::uint64_t count) {
  std::vector<Position> positions;
  positions.reserve(count);
  // A position holds 32 bits, so count must stay within that range.
  for (std::uint64_t k = 1; k <= count; ++k) positions.push_back(static_cast<std::uint32_t>(k));
  return positions;
}

std::uint32_t count_blanks(std::span<const Position> positions) {
  return static_cast<std::uint32_t>(std::count(positions.begin(), positions.end(), std::nullopt));
}

std::optional<PageRef> page_at(std::span<const PageRef> sequence, const Position& position) {
  // A blank, a 0 and a number past the end all give no page; position 4 reads index 3.
  if (!position || *position < 1 || *position > sequence.size()) return std::nullopt;
  return sequence[*position - 1];
}

std::expected<PlacedCell, core::CoreError> place_position(const core::Rect& rect, const core::Job& job,
                                                          const InputIndex& inputs,
                                                          std::span<const core::CellDef> cells,
                                                          std::uint32_t cell_index, std::span<const PageRef> sequence,
                                                          const Position& position) {
  const std::optional<PageRef> source = page_at(sequence, position);
  // A blank is measured with page 1 of the first input, so the job needs at least one input. The
  // cell still records the empty source.
  const PageRef shown = source ? *source : PageRef{job.inputs.front().id, 1};
  auto placement = place_page_in_cell(rect, job, inputs, cells, cell_index, shown.input, shown.page, false);
  if (!placement) return std::unexpected(std::move(placement.error()));
  return placed_cell(cell_index, source, *placement, false);
}

}  // namespace folv::plan
