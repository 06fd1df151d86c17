// Carrying a stored job's placements over to the packed cells. A job laid out before its
// cells were packed into a block placed its data-merge fields, barcodes and manual marks
// on the sheet where the cells then stood, in their grid slots; packing moves the cells,
// and those placements, which are sheet positions, would stay behind.
#pragma once

#include <cstdint>

#include "folv/core/job.hpp"

namespace folv::plan {

// When the job's fields and barcodes of one cell were laid out on the cells as they stood
// in their slots (some lies inside its cell's trim as slotted and not as packed, none
// inside it as packed alone), moves every one inside its slotted cell by as much as
// packing moved the cell; and moves each manual mark on a slotted trim's edge that lies on
// no packed trim's edge with its cell. Judged on the first sheet's front; a job that does
// not plan is left as it is. A job laid out on the packed cells is not changed, so a second
// run moves nothing. Gives the number of placements moved.
std::uint32_t carry_over_to_packed_cells(core::Job& job);

}  // namespace folv::plan
