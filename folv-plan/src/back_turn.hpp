// The backs of flat work as they read behind their fronts: a leaf is read by turning it
// about its page's own vertical axis, so a back that the sheet's turn brings round head to
// foot is printed turned by half a turn.
#pragma once

#include <optional>
#include <vector>

#include "folv/core/geometry.hpp"
#include "folv/core/sheet_handling.hpp"
#include "folv/plan/plan.hpp"

namespace folv::plan {

// Whether turning the sheet on `edge` brings the page placed by `t` round head to foot: the
// sheet turns about the axis across the page's own up and down.
bool turned_head_to_foot(const Transform& t, core::Size sheet, core::Duplex edge);

// The cell turned by half a turn about its trim's centre: the trim stays where it is, its
// bleed on the opposite sides.
void turn_half(PlacedCell& cell);

// Turns by half a turn each back cell that the sheet's turn on `edge` brings round head to
// foot; nothing without a turn.
void turn_backs_upright(std::vector<PlacedCell>& back, core::Size sheet, std::optional<core::Duplex> edge);

}  // namespace folv::plan
