// The first stage of every export and of the plan and preview commands: the job's
// plan as the planner made it, and the plan that is written, with its marks; for an
// export, what its sheets are made from as they are written.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "folv/core/job_fwd.hpp"
#include "folv/plan/plan.hpp"
#include "folv/plan/plan_summary.hpp"
#include "folv/sheet/glyph_set.hpp"
#include "folv/sheet/marks/sheet_marks_builder.hpp"
#include "folv/sheet/writer/sheet_overlay.hpp"
#include "folv/vdp/dataset.hpp"
#include "folv/vdp/expand.hpp"
#include "folvane/export/pipeline_error.hpp"

namespace folvane {

// The drawn fields of a data merge's output sheets, by sheet index.
using VdpOverlays = std::map<std::uint32_t, folv::sheet::SheetOverlay>;

// What an export's sheets are made from while they are written.
struct DeferredSheets {
  // Read once, when the job was planned.
  folv::sheet::MarkContext marks;
  // The records of a data merge, read whole; none without one.
  std::shared_ptr<const folv::vdp::Dataset> dataset;
  // How many sheets are written.
  std::uint64_t count = 0;
};

struct PlanOutput {
  // Exactly as the planner returned it; preflight validates this one.
  folv::plan::Plan base_plan;
  // What the write stage and the plan command use: the planned sheets with their marks.
  folv::plan::Plan plan;
  // The merged fields of the drawn sheets; present exactly when the job merges data and
  // its sheets are not deferred.
  std::shared_ptr<const VdpOverlays> overlays;
  // Set for an export: its sheets are made from base_plan one at a time as they are
  // written (expanded over the records, marked, their fields drawn), and `plan` holds
  // the written plan's sizes, counts and cover but no sheets and no warnings.
  std::optional<DeferredSheets> deferred;
};

// Plans the job with every sheet held and marked; with data-merge settings the plan is
// expanded over the records of the data source and the merged fields of every sheet are
// drawn as it is made, so that the merged records of the whole expansion are never held
// at once. A query still running when `cancelled` turns true is stopped, and the plan
// fails as cancelled.
std::expected<PlanOutput, PipelineError> build_plan(const folv::core::Job& job,
                                                    const std::function<bool()>& cancelled = {});

// Plans the job for an export: the sheets are deferred, and the first of them is made
// once here, so that what would fail on every sheet fails before anything is written.
// A data merge's source is read and its expansion checked and counted; a query that is
// still running when `cancelled` turns true is stopped, and the export ends as cancelled.
std::expected<PlanOutput, PipelineError> plan_export(const folv::core::Job& job,
                                                     const std::function<bool()>& cancelled = {});

// Refuses to export a plan whose folded backs the job's turn stands on their heads, in the
// words of the plan's warning with the sheets it concerns; the plan command only warns.
std::expected<void, PipelineError> check_backs_fold_upright(const folv::core::Job& job,
                                                            const folv::plan::Plan& planned);

// The plan command's plan: planned as for an export (plan_export, whose first sheet is
// drawn), then every sheet made once more, marked and, in a data merge, merged and
// checked but not drawn, and summed up as it is made, so that the expansion over the
// records is never held. The planner's warnings are kept (in a data merge only
// EmptyBackSide, carried to every output sheet of its base sheet), and MarksDoNotFit is
// added for every sheet whose marks do not fit, InkInPrintableMargin for every sheet with
// ink within its printable margin. `cancelled` stops a query still running,
// as in plan_export.
std::expected<folv::plan::PlanSummary, PipelineError> summarize_plan(const folv::core::Job& job,
                                                                     const std::function<bool()>& cancelled = {});

// What a command replies for a failed plan: the error's message, or "cancelled" for a
// plan its command's cancellation stopped.
std::string command_error_text(const PipelineError& error);

// The error of an expansion over the records of `vdp`: the empty-dataset error naming
// the source's file, or "VDP expansion failed: {}".
PipelineError vdp_expansion_error(const folv::core::VdpConfig& vdp, const folv::vdp::VdpBridgeError& error);

// True when overlays are drawn with RGB colour operators: a converted export to an RGB
// profile.
bool rgb_overlays(const folv::core::ColorConfig& color);

// The data source of the settings, read whole; none without a source. The error is the
// loader's message ("CSV load: {}" and the like). `cancelled` stops a query still running.
std::expected<std::optional<folv::vdp::Dataset>, std::string> load_vdp_dataset(
    const folv::core::VdpConfig& vdp, const std::function<bool()>& cancelled = {});

// The overlay content of one sheet side.
struct SideOverlay {
  std::string content;
  folv::sheet::GlyphSet glyphs;
};

// The merged cells of one side of sheet `sheet_index` drawn in order, each cell's fields
// in order; `rgb` picks RGB colour operators, else CMYK. The first failure is
// "VDP overlay render failed (sheet {}, {}, cell {}, record {}, command {}, field {}): {}",
// the field (its name quoted) given for a text.
std::expected<SideOverlay, PipelineError> render_side_overlays(std::uint32_t sheet_index,
                                                               std::span<const folv::vdp::MergedCell> cells, bool rgb);

// What drawing both sides of one merged sheet would refuse, front first, in the same
// words, without drawing them: a sheet the plan makes but does not draw.
std::expected<void, PipelineError> check_sheet_overlays(const folv::vdp::MergedSheet& merged);

// Both sides of one merged sheet, front first.
std::expected<folv::sheet::SheetOverlay, PipelineError> render_sheet_overlays(const folv::vdp::MergedSheet& merged,
                                                                              bool rgb);

// Lays out the marks of every sheet side of `plan` within `context`.
std::expected<void, PipelineError> apply_marks_with(const folv::sheet::MarkContext& context, folv::plan::Plan& plan);

// Fills marks_front and marks_back of every sheet of `plan` from the job's masters.
std::expected<void, PipelineError> apply_sheet_marks(const folv::core::Job& job, folv::plan::Plan& plan);

}  // namespace folvane
