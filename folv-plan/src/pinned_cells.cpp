/*
 * Reads pins from master cells, turning stored indices that count from 0 into page numbers that
 * count from 1.
 */
#include "pinned_cells.hpp"

#include <algorithm>
#include <limits>

namespace folv::plan {

std::optional<PageRef> pinned_page(const core::CellDef& cell) {
  if (!cell.is_manual_override || !cell.source) return std::nullopt;
  const std::uint32_t index = cell.source->page_index;
  const std::uint32_t page = index == std::numeric_limits<std::uint32_t>::max() ? index : index + 1;
  return PageRef{cell.source->input_id, page};
}

std::vector<PinnedCell> collect_pinned_cells(const core::Master& master, std::uint32_t first, std::uint32_t end) {
  std::vector<PinnedCell> pinned;
  // Clamping lets end lie past the last cell: with 4 cells, first 2 and end 8 visit cells 2 and 3.
  const std::uint32_t last = static_cast<std::uint32_t>(std::min<std::size_t>(end, master.cells.size()));
  for (std::uint32_t i = first; i < last; ++i) {
    if (auto page = pinned_page(master.cells[i])) pinned.push_back({page->input, i, page->page});
  }
  return pinned;
}

}  // namespace folv::plan
