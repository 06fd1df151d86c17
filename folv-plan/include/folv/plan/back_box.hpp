// Where a box drawn over a front cell (a data-merge field or barcode) prints on the back:
// the sheet's turn carries each front cell to the back cell of its cell index, and the box
// goes with it, so that each piece cut from the sheet carries its own box on both sides.
#pragma once

#include <cstdint>
#include <span>

#include "folv/core/geometry.hpp"
#include "folv/core/sheet_handling.hpp"
#include "folv/plan/plan.hpp"

namespace folv::plan {

struct BackBox {
  core::Rect rect;                  // the box on the back side
  std::uint32_t quarter_turns = 0;  // its content turned counter-clockwise about its centre, 0 to 3
};

// The place on the back cell `back` of `box`, drawn on the front of a sheet of `sheet`
// whose cells are `front`, turned on `edge`. The box moves with the front cell of `back`'s
// cell index: behind its place on the front, as the turn mirrors the cell (its offset from
// the front trim's centre mirrored onto the back trim's centre), its content turned by the
// quarter turns that take the front's page to the back's, so that it reads as the back's
// page does. A box over no front trim, or a back cell whose index no front cell has, keeps
// its place on the sheet.
BackBox back_box(const core::Rect& box, std::span<const PlacedCell> front, const PlacedCell& back, core::Size sheet,
                 core::Duplex edge);

}  // namespace folv::plan
