// Packing the cells of a sheet into one block: each column as wide and each row as high as
// the largest trim and bleed it holds, trims exactly the given gaps apart, the block centred
// in the usable area. The cells of the back side move with the front cells they lie behind,
// so both sides stay in register.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "folv/core/cells.hpp"
#include "folv/core/geometry.hpp"
#include "folv/core/job_fwd.hpp"
#include "folv/plan/plan.hpp"

namespace folv::plan {

// What a packed sheet side looks like: the block's extent with its bleed, and where the
// gaps between its columns and rows lie (the middle of each gap, left to right and top down).
struct PackedBlock {
  core::Rect extent;
  std::vector<double> column_gaps;
  std::vector<double> row_gaps;
  // How far each front cell was moved from its slot, in list order.
  std::vector<CellMove> front_moves;
  // How far each front cell lies from where the earlier layout stood it at the gripper, in
  // list order; empty where that layout centred the block as well.
  std::vector<CellMove> moves_from_gripper;
};

class BlockPacker {
 public:
  struct Layout {
    // The rectangles the front cells were placed in: front cell i in slot i, as a grid.
    std::span<const core::Rect> slots;
    // The usable rectangle the block is centred in.
    core::Rect area;
    // Whether an earlier layout, which stored jobs may have placed their fields and marks
    // on, stood this block at the gripper: its lowest ink (its bleed, or the corner marks
    // below it) on the area's bottom edge when the block with its marks fitted the area's
    // height, centred up and down otherwise. It centred a paper-centred block, a tumbled
    // plate and a half form tumbled as now.
    bool stood_at_gripper = false;
    // How far the corner marks reach beyond the block's bleed, and beyond its trims (marks
    // drawn on the trim corners), as that layout left them their room.
    double marks_beyond_bleed = 0;
    double marks_beyond_trim = 0;
    core::Size sheet;
    // The trim-to-trim gaps between columns and between rows.
    double gap_h = 0;
    double gap_v = 0;
    // How the back lies behind the front: absent without a back side, else whether the
    // sheet is tumbled (short edge) rather than turned.
    std::optional<bool> back_tumbled;
    // The masters' cells: a cell whose rectangle its master fixes keeps its place.
    std::span<const core::CellDef> front_cells;
    std::span<const core::CellDef> back_cells;
  };

  explicit BlockPacker(const Layout& layout);

  // Moves the cells of one sheet (back cell i behind front cell i) into the block and tells
  // where the block lies. The bleed between neighbours is limited after planning
  // (limit_bleed_to_neighbours), where a cell's slack beside it is known.
  PackedBlock pack(std::vector<PlacedCell>& front, std::vector<PlacedCell>& back) const;

 private:
  struct Band {
    double trim = 0;
    double bleed_before = 0;  // left of a column, above a row
    double bleed_after = 0;
  };
  struct Place {
    std::uint32_t column = 0;
    std::uint32_t row = 0;
  };

  Layout layout_;
  bool mirror_x_ = true;  // the back is mirrored across the sheet's width
  std::vector<Place> places_;
  std::uint32_t columns_ = 0;
  std::uint32_t rows_ = 0;
};

// The layout of a grid planner's sheets over `slots`: the job's usable area, where the
// earlier layout stood the block, its gutters, its duplex and the masters of both sides.
BlockPacker::Layout grid_block_layout(const core::Job& job, std::span<const core::Rect> slots,
                                      const core::Master& back);

// Sets where the earlier layout stood the block of `layout`: at the gripper when the job
// anchors it there, with the reach of the corner marks of the front master and of `back`.
void note_earlier_stand(BlockPacker::Layout& layout, const core::Job& job, const core::Master& back);

// Records what sheet `sheet` was packed into: the plan's block layout from the first sheet
// packed, and a warning when the block is larger than the usable area.
void note_block(Plan& plan, std::uint32_t sheet, const PackedBlock& block, const BlockPacker::Layout& layout);

// Tells once in the plan, with sheet `sheet`, that the usable area was narrowed to `even`,
// symmetric about the sheet's middle line across its width (`across_width`) or its height,
// where the job's margins left it unequal there.
void note_evened_margins(Plan& plan, std::uint32_t sheet, const core::Rect& usable, const core::Rect& even,
                         bool across_width);

}  // namespace folv::plan
