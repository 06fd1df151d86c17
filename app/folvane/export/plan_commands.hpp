// The commands that show what a job will print without exporting it.
#pragma once

#include <cstdint>
#include <functional>

#include "folv/core/geometry.hpp"
#include "folv/core/id.hpp"
#include "folvane/commands/app_state.hpp"
#include "folvane/commands/commands.hpp"

namespace folvane {

// The stored job's plan as an export writes it: expanded over the data-merge records,
// with the marks of every sheet side and the planning stage's warnings, summed up as its
// sheets are made (summarize_plan) into a reply whose size grows neither with the cells
// nor with the warnings. A data source's query still running when `cancelled` turns true
// is stopped, and the reply is "cancelled".
CommandResult plan_compute(AppState& state, const folv::core::Ulid& id, const std::function<bool()>& cancelled = {});

// Where `rect`, drawn on the back of sheet `sheet` of the stored job's plan, lies on the
// front: the rectangle mirrored back across the sheet's turn or tumble.
CommandResult plan_back_to_front_rect(AppState& state, const folv::core::Ulid& id, std::uint32_t sheet,
                                      const folv::core::Rect& rect);

}  // namespace folvane
