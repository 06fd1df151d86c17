/*
 * Turns a job's sheet, margins and gutters into rectangles in points, with y growing upwards from
 * the sheet's bottom edge. usable_rect finds the area inside the margins; usable_area starts from
 * it and cuts it into two spread halves, while grid_geometry cuts whatever rectangle its caller
 * passes into equal slots. mirror_back_rects and back_master carry front rectangles to the back
 * through the same back_rect call, so both agree on how the sheet is turned. The functions share
 * no state, and the two that divide an area return a planner error when margins or gutters leave
 * no room.
 */
#include "sheet_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "folv/core/job.hpp"
#include "folv/core/text.hpp"
#include "folv/plan/plan.hpp"

namespace folv::plan {

namespace {

// The larger of two margins; a NaN gives way to the other value.
double effective_margin(double job, double printable) {
  // The NaN tests come first because std::max compares with <, which is false for NaN:
  // std::max(NaN, 5.0) would return NaN. Two NaN margins still give NaN, which usable_rect turns
  // into an extent of 0.
  if (std::isnan(job)) return printable;
  if (std::isnan(printable)) return job;
  return std::max(job, printable);
}

// A length that is not greater than 0, NaN included.
bool not_positive_length(double v) { return !(v > 0); }

}  // namespace

core::Size sheet_size(const core::Job& job) { return {job.sheet.width_pt, job.sheet.height_pt}; }

core::Rect usable_rect(const core::Job& job) {
  const auto& m = job.margins;
  const auto& p = job.sheet.printable_margins_pt;
  const double top = effective_margin(m.top, p.top);
  const double right = effective_margin(m.right, p.right);
  const double bottom = effective_margin(m.bottom, p.bottom);
  const double left = effective_margin(m.left, p.left);
  const core::Size sheet = sheet_size(job);
  // A NaN extent counts as none.
  const auto extent = [](double length) { return length > 0 ? length : 0.0; };
  const double w = extent(sheet.w - left - right);
  const double h = extent(sheet.h - top - bottom);
  // Centring looks at the remaining extent alone: a 600 pt wide sheet with 20 pt left and 40 pt
  // right keeps w = 540 either way, but stands at x = 30 here and at x = 20 below.
  if (job.gripper_anchor == core::GripperAnchor::PaperCentre) return {(sheet.w - w) / 2, (sheet.h - h) / 2, w, h};
  return {left, bottom, w, h};
}

core::Rect turn_symmetric(const core::Rect& area, core::Size sheet, bool across_width) {
  core::Rect out = area;
  if (across_width) {
    // On a 600 pt wide sheet an area with x = 20 and w = 540 has margins of 20 and 40; both become
    // 40, so w shrinks to 520. The clamp to 0 matters when the larger margin exceeds half the
    // sheet.
    const double margin = std::max(area.x, sheet.w - area.x - area.w);
    out.x = margin;
    out.w = std::max(sheet.w - 2 * margin, 0.0);
  } else {
    const double margin = std::max(area.y, sheet.h - area.y - area.h);
    out.y = margin;
    out.h = std::max(sheet.h - 2 * margin, 0.0);
  }
  return out;
}

std::expected<SpreadHalves, core::CoreError> usable_area(const core::Job& job) {
  const core::Rect area = usable_rect(job);
  // usable_rect clamps oversized margins to an extent of 0 rather than failing, so the refusal has
  // to happen here, before the gutter is subtracted.
  if (not_positive_length(area.w) || not_positive_length(area.h)) {
    return std::unexpected(
        core::CoreError::planner(fmt::format("margins leave no usable area on the sheet ({} x {} pt)",
                                             core::text::fixed(area.w, 1), core::text::fixed(area.h, 1))));
  }
  bool stacked = false;
  switch (job.binding_axis) {
    case core::BindingAxis::Horizontal: stacked = true; break;
    case core::BindingAxis::Vertical: stacked = false; break;
    case core::BindingAxis::Auto: {
      std::size_t landscape = 0, portrait = 0;
      for (const auto& input : job.inputs) {
        if (input.page_size_pt.w > input.page_size_pt.h) ++landscape;
        else if (input.page_size_pt.w < input.page_size_pt.h) ++portrait;
      }
      // Each input counts once, whatever its page count, and square pages count for neither side.
      // A tie, such as one landscape and one portrait input, leaves the halves side by side.
      stacked = landscape > portrait;
      break;
    }
  }
  const double gh = job.gutter.h, gv = job.gutter.v;
  core::Rect near, far;  // left and right, or upper and lower
  if (!stacked) {
    // With 540 pt of usable width and a 20 pt gutter each half is 260 pt wide, and the far one
    // starts 280 pt from the area's left edge.
    const double half = (area.w - gh) / 2;
    if (not_positive_length(half)) {
      return std::unexpected(core::CoreError::planner(
          fmt::format("horizontal gutter ({}pt) exceeds usable width ({}pt): spread cell width is {}pt",
                      core::text::display(gh), core::text::fixed(area.w, 1), core::text::fixed(half, 1))));
    }
    near = {area.x, area.y, half, area.h};
    far = {area.x + half + gh, area.y, half, area.h};
  } else {
    const double half = (area.h - gv) / 2;
    if (not_positive_length(half)) {
      return std::unexpected(core::CoreError::planner(
          fmt::format("vertical gutter ({}pt) exceeds usable height ({}pt): spread cell height is {}pt",
                      core::text::display(gv), core::text::fixed(area.h, 1), core::text::fixed(half, 1))));
    }
    // Because y grows upwards, the upper half is the one with the larger y.
    near = {area.x, area.y + half + gv, area.w, half};
    far = {area.x, area.y, area.w, half};
  }
  // Left to right, the near half (left or upper) reads first; right to left the far one.
  if (job.reading_direction == core::ReadingDirection::Rtl) std::swap(near, far);
  return SpreadHalves{near, far, stacked};
}

std::expected<std::vector<core::Rect>, core::CoreError> grid_geometry(const core::Rect& area, std::uint32_t cols,
                                                                      std::uint32_t rows, double gutter_h,
                                                                      double gutter_v) {
  cols = std::max(cols, 1u);
  rows = std::max(rows, 1u);
  // The product is formed in 64 bits since 70000 × 70000 would wrap in 32. The limit keeps each
  // cell index within 32 bits and is tested before any memory is reserved.
  const std::uint64_t cells = std::uint64_t{cols} * rows;
  if (cells > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(core::CoreError::planner(fmt::format("a {} × {} grid has too many cells", cols, rows)));
  // The clamp to at least 1 above keeps cols - 1 from wrapping. Three columns in 540 pt with 15 pt
  // gutters give (540 - 30) / 3 = 170 pt per slot.
  const double slot_w = (area.w - gutter_h * (cols - 1)) / cols;
  if (not_positive_length(slot_w)) {
    return std::unexpected(
        core::CoreError::planner(fmt::format("horizontal gutter ({}pt × {} gaps) exceeds usable width ({}pt)",
                                             core::text::display(gutter_h), cols - 1, core::text::fixed(area.w, 1))));
  }
  const double slot_h = (area.h - gutter_v * (rows - 1)) / rows;
  if (not_positive_length(slot_h)) {
    return std::unexpected(
        core::CoreError::planner(fmt::format("vertical gutter ({}pt × {} gaps) exceeds usable height ({}pt)",
                                             core::text::display(gutter_v), rows - 1, core::text::fixed(area.h, 1))));
  }
  std::vector<core::Rect> slots;
  slots.reserve(cells);
  for (std::uint32_t r = 0; r < rows; ++r) {
    // Row 0 is the top one, so y is measured down from the area's upper edge: two rows in 400 pt
    // with a 20 pt gutter are 190 pt high and start at 210 and 0 above area.y.
    const double y = area.y + area.h - (r + 1) * slot_h - r * gutter_v;
    for (std::uint32_t c = 0; c < cols; ++c) slots.push_back({area.x + c * (slot_w + gutter_h), y, slot_w, slot_h});
  }
  return slots;
}

std::vector<core::Rect> mirror_back_rects(std::vector<core::Rect> rects, const core::Job& job) {
  if (!job.duplex) return rects;
  const bool tumbled = *job.duplex == core::Duplex::ShortEdge;
  const core::Size sheet = sheet_size(job);
  // The order of the list is kept, so entry i of the result lies behind entry i of the front.
  for (auto& r : rects) r = back_rect(r, sheet, tumbled);
  return rects;
}

core::Master back_master(const core::Job& job, std::optional<core::Duplex> duplex) {
  // A back master of the job's own is returned untouched, since its overrides already describe the
  // back.
  if (job.master_back && !job.back_is_derived) return *job.master_back;
  core::Master master = job.master_front;
  if (!duplex) return master;
  const bool tumbled = *duplex == core::Duplex::ShortEdge;
  const core::Size sheet = sheet_size(job);
  // An override is a place on the front; left unmirrored, the back cell would not lie behind its
  // front cell. Cells without one are copied as they are.
  for (auto& cell : master.cells)
    if (cell.rect_override_pt) cell.rect_override_pt = back_rect(*cell.rect_override_pt, sheet, tumbled);
  return master;
}

}  // namespace folv::plan
