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

// Whether turning the sheet on `edge` turns it about its vertical axis (left and right
// exchanged) rather than its horizontal one.
bool turns_about_vertical(core::Size sheet, core::Duplex edge);

// Turns by half a turn each back cell of leaves bound along one of the sheet's edges when
// the sheet's turn on `edge` is about another axis than the one the reader turns the leaf
// about (the binding edge's): the back then reads upright once the leaf is turned.
void turn_leaf_backs_upright(std::vector<PlacedCell>& back, core::Size sheet, core::Duplex edge,
                             bool leaf_turns_about_vertical);

}  // namespace folv::plan
