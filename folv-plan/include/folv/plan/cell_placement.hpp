// Placing one source page in one cell: the page's size, the cell and trim rectangles, the
// bleed in sheet sides and the placement matrix.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "folv/core/cells.hpp"
#include "folv/core/error.hpp"
#include "folv/core/geometry.hpp"
#include "folv/core/id.hpp"
#include "folv/core/job_fwd.hpp"
#include "folv/plan/plan.hpp"

namespace folv::plan {

// The inputs of a job by identifier, so that placing a page does not scan the inputs.
// Refers to the inputs; they must outlive it.
class InputIndex {
 public:
  explicit InputIndex(const std::vector<core::Input>& inputs);

  // The first input with that identifier, or null.
  const core::Input* find(const core::InputId& id) const;

 private:
  std::vector<std::pair<core::InputId, const core::Input*>> by_id_;
};

// The size in points of page `page` (from 1) of an input.
std::expected<core::Size, core::CoreError> page_size_of(const InputIndex& inputs, const core::InputId& input,
                                                        std::uint32_t page);

// The rotation value that asks for automatic turning.
inline constexpr double automatic_rotation = -1;

// A rotation in degrees snapped to 0, 90, 180 or 270 (counter-clockwise), or
// `automatic_rotation` for any value within 1e-9 of -1.
double snap_rotation(double degrees);

// A bleed given in a page's own sides, in sheet sides after mirroring and turning the
// page by `angle` degrees.
core::Bleed orient_bleed(const core::Bleed& bleed, double angle, bool mirror_h, bool mirror_v);

// The scale of a pw × ph page turned by `angle` (resolved) in `rect` under the fit mode and
// the content scale.
double fit_scale(const core::Rect& rect, double page_w, double page_h, double angle, core::FitMode fit,
                 std::optional<double> content_scale_pct);

// Where the trim of a page placed by `cell_transform` in `rect` lands: the page's scaled
// extent centred in `rect`, cut to `rect` when the page fills it; `rect` itself for a
// degenerate page or scale.
core::Rect placed_trim(const core::Rect& rect, double page_w, double page_h, double angle, core::FitMode fit,
                       std::optional<double> content_scale_pct);

// The matrix that mirrors a pw × ph page about its centre, turns it by `angle` (or
// automatically), scales it by the fit mode and the content scale, and centres it in `rect`.
Transform cell_transform(const core::Rect& rect, double page_w, double page_h, double angle, bool mirror_h,
                         bool mirror_v, core::FitMode fit, std::optional<double> content_scale_pct);

// How a cell scales its page: the fit mode and the further content scale (none: 100 %).
struct CellScale {
  core::FitMode fit = core::FitMode::FitInside;
  std::optional<double> content_scale_pct;
  friend bool operator==(const CellScale&, const CellScale&) = default;
};

// The scale of slot `cell_index` of a master: its cell's own; for a slot past the list,
// the scale every listed cell shares, so that the scale chosen for the cells holds for as
// many slots as the layout has; `FitInside` when none is listed or they differ.
CellScale cell_scale(std::span<const core::CellDef> cells, std::uint32_t cell_index);

struct CellPlacement {
  // The cell on the sheet, bleed included unless the trim size is retained.
  core::Rect cell_rect_pt;
  core::Rect trim_rect_pt;
  // The bleed around the trim rectangle, in sheet sides.
  core::Bleed effective_bleed;
  // The part of the effective bleed the source page does not bring itself.
  core::Bleed bleed;
  Transform transform;
};

// Places page `page` of `input` in `slot` under cell definition `cells[cell_index]` (the
// defaults, at the master's scale, when there is none). `declared` lets the definition's own rectangle size the cell.
std::expected<CellPlacement, core::CoreError> place_page_in_cell(const core::Rect& slot, const core::Job& job,
                                                                 const InputIndex& inputs,
                                                                 std::span<const core::CellDef> cells,
                                                                 std::uint32_t cell_index, const core::InputId& input,
                                                                 std::uint32_t page, bool declared);

// The placed cell of a placement; `source` absent for a blank, whose bleed is then zero.
PlacedCell placed_cell(std::uint32_t cell_index, const std::optional<PageRef>& source, const CellPlacement& placement,
                       bool is_manual_override);

// A cover panel: the page fitted upright into `trim`, the cell grown by `bleed`.
std::expected<PlacedCell, core::CoreError> place_cover_cell(const InputIndex& inputs, std::uint32_t cell_index,
                                                            const std::optional<PageRef>& source,
                                                            const core::Rect& trim, const core::Bleed& bleed);

}  // namespace folv::plan
