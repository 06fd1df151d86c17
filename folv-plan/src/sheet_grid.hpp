// The geometry every planner shares: the usable rectangle of a sheet, the two halves of a
// spread, the slots of a cols × rows grid, and their places on the back of a duplex sheet.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "folv/core/cells.hpp"
#include "folv/core/error.hpp"
#include "folv/core/geometry.hpp"
#include "folv/core/job_fwd.hpp"
#include "folv/core/sheet_handling.hpp"

namespace folv::plan {

// The sheet's size as the planner received it.
core::Size sheet_size(const core::Job& job);

// The part of the sheet inside the larger of the job's and the sheet's printable margin
// on each edge, against the left and bottom margins or centred (PaperCentre). Its width
// and height are never negative; they may be 0.
core::Rect usable_rect(const core::Job& job);

// `area` narrowed to lie symmetric about the sheet's middle line across its width
// (`across_width`: the line x = W / 2) or its height, the larger of the two margins kept on
// both sides. A sheet whose back is printed from the front's plate turns about that line,
// and only a layout symmetric about it registers.
core::Rect turn_symmetric(const core::Rect& area, core::Size sheet, bool across_width);

struct SpreadHalves {
  core::Rect first;
  core::Rect second;
  // True when the halves lie one above the other.
  bool stacked = false;
};

// The usable rectangle cut into the two halves of a spread, in reading order.
std::expected<SpreadHalves, core::CoreError> usable_area(const core::Job& job);

// The slots of a cols × rows grid in `area`, top row first, left to right; a slot's
// position in the list is its cell index. A count of 0 is taken as 1.
std::expected<std::vector<core::Rect>, core::CoreError> grid_geometry(const core::Rect& area, std::uint32_t cols,
                                                                      std::uint32_t rows, double gutter_h,
                                                                      double gutter_v);

// The rectangles on the back of the sheet, mirrored by the job's duplex; unchanged
// without duplex.
std::vector<core::Rect> mirror_back_rects(std::vector<core::Rect> rects, const core::Job& job);

// The master that places the back side: `master_back`, or `master_front` when it is
// absent or the back is derived; a front master used for a duplex back has its rectangle
// overrides mirrored.
core::Master back_master(const core::Job& job, std::optional<core::Duplex> duplex);

}  // namespace folv::plan
