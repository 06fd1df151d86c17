// The sheets of folded sections: two pages on each side of a sheet, one in each half of
// a spread, nested so that the folded sheets read in order; and the half-form sheet that
// carries one or two pages left over.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "folv/core/cells.hpp"
#include "folv/core/error.hpp"
#include "folv/core/geometry.hpp"
#include "folv/core/job_fwd.hpp"
#include "folv/core/sheet_handling.hpp"
#include "folv/plan/cell_placement.hpp"
#include "folv/plan/page_assignment.hpp"
#include "folv/plan/plan.hpp"
#include "sheet_grid.hpp"

namespace folv::plan {

// What every sheet of a job's sections is placed with. Refers to the job, which must
// outlive it.
struct SpreadContext {
  const core::Job& job;
  InputIndex inputs;
  std::vector<PageRef> sequence;
  SpreadHalves halves;
};

// Checks the creep settings and the inputs and cuts the usable area into the spread.
std::expected<SpreadContext, core::CoreError> prepare_spread(const core::Job& job);

// One cell of a side before placement.
struct SpreadCell {
  core::Rect rect;
  // Number from 1 into the section's positions.
  std::uint32_t slot = 0;
  // 0 for the first half and the cell behind it, 1 for the second half.
  std::uint32_t cell_index = 0;
};

// The cells behind `cells` on a W × H sheet turned by `edge` (unmoved without one): each
// lies behind its front cell and shows the other page of its pair of slots.
std::vector<SpreadCell> mirror_spread_cells(core::Size sheet, std::vector<SpreadCell> cells,
                                            std::optional<core::Duplex> edge);

enum class Creep { Off, On };

// Places the cells of one side with the master's cells, each in its half of the spread.
std::expected<std::vector<PlacedCell>, core::CoreError> place_side_cells(const SpreadContext& context,
                                                                         std::span<const SpreadCell> cells,
                                                                         std::span<const Position> positions,
                                                                         const core::Master& master);

// Sheet i (from 0, outermost first) of a section: positions n − 2i and 2i + 1 on the
// front, 2i + 2 and n − 2i − 1 behind them, meeting at the fold. Notes the sheet's block
// in `plan`.
std::expected<PlannedSheet, core::CoreError> plan_booklet_sheet(const SpreadContext& context, std::uint32_t index,
                                                                std::uint32_t i, std::span<const Position> positions,
                                                                Plan& plan);

// The sheet for the `remainder` (1 or 2) pages left over from page `first` of the
// sequence on, printed by the job's half-form mode and cut in two. Notes the sheet's block
// in `plan`.
std::expected<PlannedSheet, core::CoreError> plan_half_form_sheet(const SpreadContext& context, std::uint32_t index,
                                                                  std::uint32_t first, std::uint32_t remainder,
                                                                  Plan& plan);

}  // namespace folv::plan
