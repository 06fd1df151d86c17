// The fields merged into the back cells of a turned sheet, placed with the cells whose
// records they print.
#pragma once

#include <cstddef>
#include <vector>

#include "folv/core/geometry.hpp"
#include "folv/core/sheet_handling.hpp"
#include "folv/plan/plan.hpp"
#include "folv/vdp/merge.hpp"

namespace folv::vdp {

// The cells of one base sheet and the turn that brings its front cells to its back.
struct SheetTurn {
  std::vector<plan::PlacedCell> front;
  std::vector<plan::PlacedCell> back;
  core::Size sheet;
  core::Duplex edge = core::Duplex::LongEdge;
};

// Moves each field merged into the back cell at `position` of the turn's back list to its
// place on the back (plan::back_box).
void place_back_fields(const SheetTurn& turn, std::size_t position, MergedRecord& fields);

}  // namespace folv::vdp
