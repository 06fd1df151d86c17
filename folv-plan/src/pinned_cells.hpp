// Pinned cells: master cells marked as manual overrides that name their own page.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "folv/core/cells.hpp"
#include "folv/plan/plan.hpp"

namespace folv::plan {

struct PinnedCell {
  core::InputId input;
  std::uint32_t cell_index = 0;
  // From 1.
  std::uint32_t page = 0;
};

// The page a cell definition pins, when it is a manual override with a source. The page
// is its page_index + 1; the largest index stays as it is rather than wrapping to 0.
std::optional<PageRef> pinned_page(const core::CellDef& cell);

// The pinned cells among cell indices [first, end) of the master, in index order.
std::vector<PinnedCell> collect_pinned_cells(const core::Master& master, std::uint32_t first, std::uint32_t end);

}  // namespace folv::plan
