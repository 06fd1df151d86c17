// Carrying a stored job's placements over to the packed cells. A job laid out before its
// cells were packed into a block placed its data-merge fields, barcodes and manual marks
// on the sheet where the cells then stood, in their grid slots; one laid out while the
// block stood at the gripper, where it stood them on the bottom margin. The cells now lie
// elsewhere, and those placements, which are sheet positions, would stay behind.
#pragma once

#include <cstdint>

#include "folv/core/job_fwd.hpp"

namespace folv::plan {

// What carrying a job over did: how many placements it moved, and, where the job's fields
// and barcodes lie on their cards both as an earlier layout stood them and as packed, so
// that nothing tells which they were laid out on, how far off they print if it was the
// earlier one (the farthest a card holding one has moved; 0 when the job shows its layout).
struct CarryOver {
  std::uint32_t moved = 0;
  double unsure_by_pt = 0;
};

// Which earlier layout a stored job may have been laid out on.
enum class StoredLayout : std::uint8_t {
  Unknown,    // the cells in their grid slots, or else the block at the gripper
  AtGripper,  // the block standing at the gripper
};

// When the job's fields and barcodes of one cell were laid out on the cells as an earlier
// layout stood them, in their slots or else in the block at the gripper (some lies inside its
// cell's trim there and not as packed, none inside it as packed alone), moves every one
// inside its earlier cell by as much as the cell has moved since; and moves each manual
// mark on an earlier trim's edge that lies on no packed trim's edge with its cell. Judged
// on the first sheet's front; a job that does not plan is left as it is. A job laid out on
// the packed cells is not changed, so a second run moves nothing; nor is one that fits
// either way.
CarryOver carry_over_to_packed_cells(core::Job& job, StoredLayout stored = StoredLayout::Unknown);

}  // namespace folv::plan
