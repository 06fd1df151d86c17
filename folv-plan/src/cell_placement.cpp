/*
 * Works out where a page lands in its cell: the angle, the scale, the trim that gets cut, the
 * bleed around it and the matrix that draws the page. place_page_in_cell settles these in order,
 * because the page's own bleed can only be turned once the angle is known, and the trim can only
 * be found once the bleed is. The matrix and the trim share one scale function, which keeps the
 * drawn page and its cut edges in agreement. Covers take a shorter path with the trim and bleed
 * already given. Failures come back as planner errors.
 */
#include "folv/plan/cell_placement.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "folv/core/bleed.hpp"
#include "folv/core/job.hpp"
#include "folv/core/job_bleed.hpp"
#include "folv/core/text.hpp"

namespace folv::plan {

namespace {

using core::text::display;
using core::text::fixed;

// A square counts as upright.
bool landscape(double w, double h) { return h < w; }

// A length that is not greater than 0, NaN included.
bool not_positive(double v) { return !(v > 0); }

}  // namespace

// The index points into the given vector, which must outlive it and must not be resized meanwhile.
// The stable sort keeps inputs with the same id in job order, so find returns the first of them.
InputIndex::InputIndex(const std::vector<core::Input>& inputs) {
  by_id_.reserve(inputs.size());
  for (const auto& input : inputs) by_id_.emplace_back(input.id, &input);
  std::stable_sort(by_id_.begin(), by_id_.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
}

const core::Input* InputIndex::find(const core::InputId& id) const {
  auto it = std::lower_bound(by_id_.begin(), by_id_.end(), id,
                             [](const auto& entry, const core::InputId& key) { return entry.first < key; });
  return it != by_id_.end() && it->first == id ? it->second : nullptr;
}

std::expected<core::Size, core::CoreError> page_size_of(const InputIndex& inputs, const core::InputId& input,
                                                        std::uint32_t page) {
  const core::Input* in = inputs.find(input);
  if (!in) {
    return std::unexpected(
        core::CoreError::planner(fmt::format("input {} is not part of the job (page {})", input.to_string(), page)));
  }
  // One size serves the whole input unless sizes are recorded page by page; then a page past the
  // end of that list is an error and does not fall back to the common size.
  core::Size size = in->page_size_pt;
  if (!in->page_sizes_pt.empty()) {
    // Pages count from 1; page 0 is read as the first page.
    const std::size_t at = page == 0 ? 0 : page - 1;
    if (at >= in->page_sizes_pt.size()) {
      return std::unexpected(
          core::CoreError::planner(fmt::format("input '{}' has no page size recorded for page {} ({} recorded)",
                                               in->filename, page, in->page_sizes_pt.size())));
    }
    size = in->page_sizes_pt.at(at);
  }
  // Callers divide by these lengths when scaling, so zero, negative and non-finite sizes stop
  // here.
  if (!std::isfinite(size.w) || !std::isfinite(size.h) || size.w <= 0 || size.h <= 0) {
    return std::unexpected(
        core::CoreError::planner(fmt::format("input '{}' page {} has an unusable page size ({} x {} pt)", in->filename,
                                             page, display(size.w), display(size.h))));
  }
  return size;
}

double snap_rotation(double degrees) {
  // The marker for automatic rotation is tested first, as rounding to quarter turns would lose it.
  if (std::abs(degrees - automatic_rotation) <= 1e-9) return automatic_rotation;
  double r = std::fmod(degrees, 360.0);
  if (r < 0) r += 360.0;
  // The outer fmod folds a full turn back to 0: 350 rounds to 360 and becomes 0, while -90 has
  // become 270 above and stays so.
  return std::fmod(std::round(r / 90.0) * 90.0, 360.0);
}

// Mirrors before turning, in the same order as cell_transform, so that the bleed stays on the page
// edge it belongs to.
core::Bleed orient_bleed(const core::Bleed& bleed, double angle, bool mirror_h, bool mirror_v) {
  core::Bleed b = bleed;
  if (mirror_h) std::swap(b.left, b.right);
  if (mirror_v) std::swap(b.top, b.bottom);
  const long turns = std::isfinite(angle) ? ((std::lround(angle / 90.0) % 4) + 4) % 4 : 0;
  // One counter-clockwise quarter turn brings the right side to the top: top 1, right 2, bottom 3,
  // left 4 become 2, 3, 4, 1.
  for (long i = 0; i < turns; ++i) b = core::Bleed{b.right, b.bottom, b.left, b.top};
  return b;
}

double fit_scale(const core::Rect& rect, double page_w, double page_h, double angle, core::FitMode fit,
                 std::optional<double> content_scale_pct) {
  // The comparison is exact, so the angle must already have been through snap_rotation.
  const bool quarter = angle == 90 || angle == 270;
  const double ew = quarter ? page_h : page_w;
  const double eh = quarter ? page_w : page_h;
  const double sx = rect.w / ew, sy = rect.h / eh;
  double s = 1;
  // For a page of 100 x 100 in a rectangle of 200 x 100, FitInside gives 1 and Fill gives 2.
  switch (fit) {
    case core::FitMode::FitInside: s = std::min(sx, sy); break;
    case core::FitMode::Fill: s = std::max(sx, sy); break;
    case core::FitMode::ActualSize: s = 1; break;
  }
  if (std::isnan(s)) s = sx;
  // The percentage applies on top of the chosen fit, also at actual size.
  if (content_scale_pct) s *= *content_scale_pct / 100.0;
  return s;
}

core::Rect placed_trim(const core::Rect& rect, double page_w, double page_h, double angle, core::FitMode fit,
                       std::optional<double> content_scale_pct) {
  // Without usable lengths there is nothing to scale, and the whole rectangle serves as the trim.
  if (page_w <= 0 || page_h <= 0 || rect.w <= 0 || rect.h <= 0) return rect;
  const bool quarter = angle == 90 || angle == 270;
  const double s = fit_scale(rect, page_w, page_h, angle, fit, content_scale_pct);
  double w = (quarter ? page_h : page_w) * s;
  double h = (quarter ? page_w : page_h) * s;
  // A filled page is cut to the rectangle; a smaller page keeps its own trim.
  if (fit == core::FitMode::Fill) w = std::min(w, rect.w), h = std::min(h, rect.h);
  if (!(w > 0) || !(h > 0)) return rect;
  // The trim is centred like the page itself. A page of 100 x 100 fitted inside 200 x 100 leaves
  // 50 free on the left and right. With a percentage above 100 and a fit other than Fill, the trim
  // can be larger than the rectangle.
  return {rect.x + (rect.w - w) / 2, rect.y + (rect.h - h) / 2, w, h};
}

Transform cell_transform(const core::Rect& rect, double page_w, double page_h, double angle, bool mirror_h,
                         bool mirror_v, core::FitMode fit, std::optional<double> content_scale_pct) {
  if (page_w <= 0 || page_h <= 0 || rect.w <= 0 || rect.h <= 0) return Transform{1, 0, 0, 1, rect.x, rect.y};
  angle = snap_rotation(angle);
  // Turns the page only when one of the two is wider than high and the other is not.
  if (angle == automatic_rotation) angle = landscape(rect.w, rect.h) != landscape(page_w, page_h) ? 90 : 0;
  const double s = fit_scale(rect, page_w, page_h, angle, fit, content_scale_pct);
  const double mx = mirror_h ? -1 : 1, my = mirror_v ? -1 : 1;
  const double theta = angle * std::numbers::pi / 180.0;
  const double cos = std::cos(theta), sin = std::sin(theta);
  Transform t;
  // The mirror signs act on the page's own axes before the turn, and the turn is
  // counter-clockwise.
  t.a = s * mx * cos;
  t.b = s * mx * sin;
  t.c = -s * my * sin;
  t.d = s * my * cos;
  // The offset puts the page's centre on the rectangle's centre whatever the turn or mirror. A
  // page of 100 x 200 turned by 90 in a 200 x 100 rectangle at the origin gets the offset (200,
  // 0), so its lower left corner lands at the lower right.
  t.e = rect.x + rect.w / 2 - (t.a * page_w + t.c * page_h) / 2;
  t.f = rect.y + rect.h / 2 - (t.b * page_w + t.d * page_h) / 2;
  return t;
}

CellScale cell_scale(std::span<const core::CellDef> cells, std::uint32_t cell_index) {
  const auto scale_of = [](const core::CellDef& def) {
    return CellScale{def.fit_mode.value_or(core::FitMode::FitInside), def.content_scale_pct};
  };
  if (cell_index < cells.size()) return scale_of(cells[cell_index]);
  if (cells.empty()) return {};
  const CellScale first = scale_of(cells.front());
  // A cell beyond the master's list takes the scale of the listed cells only if they all agree;
  // with mixed settings none of them can speak for it, and the default applies.
  const bool shared = std::ranges::all_of(cells, [&](const core::CellDef& def) { return scale_of(def) == first; });
  return shared ? first : CellScale{};
}

std::expected<CellPlacement, core::CoreError> place_page_in_cell(const core::Rect& slot, const core::Job& job,
                                                                 const InputIndex& inputs,
                                                                 std::span<const core::CellDef> cells,
                                                                 std::uint32_t cell_index, const core::InputId& input,
                                                                 std::uint32_t page, bool declared) {
  auto size = page_size_of(inputs, input, page);
  if (!size) return std::unexpected(std::move(size.error()));
  const double pw = size->w, ph = size->h;

  const core::CellDef* def = cell_index < cells.size() ? &cells[cell_index] : nullptr;
  const bool mirror_h = def && def->mirror_h, mirror_v = def && def->mirror_v;
  const auto [fit, content_scale] = cell_scale(cells, cell_index);
  // Cannot be null here, since page_size_of has already found the same id.
  const core::Input* in = inputs.find(input);
  const core::Bleed own = in->bleed_override.value_or(core::Bleed{});
  const core::InputBleed given = core::input_bleed(job, *in);
  const auto& config = job.bleed;

  // A declared size counts only when the caller asks for it, no fixed rectangle overrides it and
  // both lengths are finite and positive.
  const bool has_declared = declared && def && !def->rect_override_pt && std::isfinite(def->rect_pt.w) &&
                            std::isfinite(def->rect_pt.h) && def->rect_pt.w > 0 && def->rect_pt.h > 0;

  // The rectangle automatic rotation compares the page with.
  core::Rect cell = def && def->rect_override_pt ? *def->rect_override_pt : slot;
  core::Size compared{cell.w, cell.h};
  if (has_declared) {
    compared = {def->rect_pt.w, def->rect_pt.h};
  } else if (given.in_sheet_sides && !config.retain_trim_size) {
    // Bleed given in sheet sides can be taken off before the angle is known. It can decide the
    // turn: a cell of 106 x 100 with 5 left and right compares as 96 x 100, which is upright.
    compared = {cell.w - given.bleed.left - given.bleed.right, cell.h - given.bleed.top - given.bleed.bottom};
  }

  double angle = snap_rotation(def ? def->rotation_deg : automatic_rotation);
  if (angle == automatic_rotation) angle = landscape(compared.w, compared.h) != landscape(pw, ph) ? 90 : 0;

  // What the page brings, and what the cell must show around its trim.
  const core::Bleed page_bleed = orient_bleed(own, angle, mirror_h, mirror_v);
  // Outside a manual bleed the bleed shown is the page's own, turned with it.
  const core::Bleed effective = given.in_sheet_sides ? given.bleed : page_bleed;

  if (has_declared) {
    // The declared size is the trim, so the bleed is added to it unless the trim size is retained:
    // 200 x 300 with 9 on each side needs 218 x 318 of the slot.
    core::Size extent = compared;
    if (!config.retain_trim_size) {
      extent.w += effective.left + effective.right;
      extent.h += effective.top + effective.bottom;
    }
    // Half a point of excess is accepted; beyond that the declared size is refused, not shrunk.
    if (extent.w > slot.w + 0.5 || extent.h > slot.h + 0.5) {
      return std::unexpected(core::CoreError::planner(fmt::format(
          "cell {}: declared size {} x {} pt (extent {} x {} pt with bleed) does not fit the grid slot {} x {} pt",
          cell_index, fixed(compared.w, 2), fixed(compared.h, 2), fixed(extent.w, 2), fixed(extent.h, 2),
          fixed(slot.w, 2), fixed(slot.h, 2))));
    }
    cell = {slot.x + (slot.w - extent.w) / 2, slot.y + (slot.h - extent.h) / 2, extent.w, extent.h};
  }

  core::Rect trim = cell;
  if (!config.retain_trim_size) {
    // The bottom bleed raises y because heights count upwards. With the trim size retained, the
    // trim fills the cell and the bleed lies outside it.
    trim = {cell.x + effective.left, cell.y + effective.bottom, cell.w - effective.left - effective.right,
            cell.h - effective.top - effective.bottom};
  }
  if (not_positive(trim.w) || not_positive(trim.h)) {
    return std::unexpected(core::CoreError::planner(
        fmt::format("cell {}: bleed {}/{}/{}/{} pt (top/right/bottom/left) leaves no trim area in the {} x {} pt cell",
                    cell_index, fixed(effective.top, 2), fixed(effective.right, 2), fixed(effective.bottom, 2),
                    fixed(effective.left, 2), fixed(cell.w, 2), fixed(cell.h, 2))));
  }

  // The matrix at the end must use this rectangle and not the reduced trim: at a content scale of
  // 50 percent the reduced trim is already half as large, and fitting the page into it would halve
  // the page again.
  const core::Rect fitted = trim;
  // Unless the cell declares its product size or its rectangle, the page's own trim is what
  // gets cut: a page that leaves slack in its slot is marked and clipped at its edges.
  if (!has_declared && !(def && def->rect_override_pt)) {
    trim = placed_trim(fitted, pw, ph, angle, fit, content_scale);
    // The cell is rebuilt around the new trim, so the bleed follows the page's edges and not those
    // of the slot.
    cell = config.retain_trim_size ? trim
                                   : core::Rect{trim.x - effective.left, trim.y - effective.bottom,
                                                trim.w + effective.left + effective.right,
                                                trim.h + effective.top + effective.bottom};
  }

  CellPlacement placement;
  placement.cell_rect_pt = cell;
  placement.trim_rect_pt = trim;
  placement.effective_bleed = effective;
  // Only what the page does not bring itself: 9 shown with 4 from the page leaves 5, and a page
  // that brings more leaves 0.
  placement.bleed = {std::max(effective.top - page_bleed.top, 0.0), std::max(effective.right - page_bleed.right, 0.0),
                     std::max(effective.bottom - page_bleed.bottom, 0.0),
                     std::max(effective.left - page_bleed.left, 0.0)};
  placement.transform = cell_transform(fitted, pw, ph, angle, mirror_h, mirror_v, fit, content_scale);
  return placement;
}

PlacedCell placed_cell(std::uint32_t cell_index, const std::optional<PageRef>& source, const CellPlacement& placement,
                       bool is_manual_override) {
  PlacedCell cell;
  cell.cell_index = cell_index;
  cell.source = source;
  cell.transform = placement.transform;
  // A cell without a page has no bleed to make up, but it keeps its effective bleed and its
  // rectangles.
  if (source) cell.bleed = placement.bleed;
  cell.is_manual_override = is_manual_override;
  cell.cell_rect_pt = placement.cell_rect_pt;
  cell.trim_rect_pt = placement.trim_rect_pt;
  cell.effective_bleed = placement.effective_bleed;
  return cell;
}

std::expected<PlacedCell, core::CoreError> place_cover_cell(const InputIndex& inputs, std::uint32_t cell_index,
                                                            const std::optional<PageRef>& source,
                                                            const core::Rect& trim, const core::Bleed& bleed) {
  PlacedCell cell;
  cell.cell_index = cell_index;
  cell.source = source;
  cell.effective_bleed = bleed;
  if (source) {
    auto size = page_size_of(inputs, source->input, source->page);
    if (!size) return std::unexpected(std::move(size.error()));
    // The angle 0 is given outright, so a cover page is not turned to suit its trim; it is scaled
    // to fit inside and centred.
    cell.transform = cell_transform(trim, size->w, size->h, 0, false, false, core::FitMode::FitInside, std::nullopt);
    // Here the full bleed is recorded, with nothing taken off for what the page brings.
    cell.bleed = bleed;
  } else {
    cell.transform = Transform{1, 0, 0, 1, trim.x, trim.y};
  }
  cell.cell_rect_pt = {trim.x - bleed.left, trim.y - bleed.bottom, trim.w + bleed.left + bleed.right,
                       trim.h + bleed.top + bleed.bottom};
  cell.trim_rect_pt = trim;
  return cell;
}

}  // namespace folv::plan
