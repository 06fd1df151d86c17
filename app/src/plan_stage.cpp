/*
 * Turns a job into a plan for its sheets. build_plan runs the planner, refuses jobs that configure
 * data merging, and returns the planner's result twice: untouched as base_plan, and as the copy
 * handed to apply_sheet_marks. job_bleed and sheet_masters work out which bleed and which marks
 * hold for a job.
 */
#include "folvane/plan_stage.hpp"

#include <algorithm>
#include <cmath>

#include "folv/pdf/planner.hpp"

namespace folvane {

namespace core = folv::core;
namespace pdf = folv::pdf;

namespace {

// Data merging is not part of this build yet: a job that configures it is refused
// with the data-merge codes instead of being written without its records.
std::expected<void, PipelineError> refuse_data_merge(const core::VdpConfig& vdp) {
  if (!vdp.source) {
    return std::unexpected(
        PipelineError(PipelineCode::VdpNoSource, "VDP is configured but no data source is attached"));
  }
  return std::unexpected(
      PipelineError(PipelineCode::VdpDatasetError, "VDP dataset load failed: data merging is not available"));
}

// A NaN candidate is passed over, so one such override cannot spoil the result.
double larger(double current, double candidate) { return std::isnan(candidate) ? current : std::max(current, candidate); }

}  // namespace

core::Bleed job_bleed(const core::Job& job) {
  if (job.bleed.mode != core::BleedMode::AutoFromTrimBleedBox) return job.bleed.manual;
  core::Bleed bleed;
  // Each side grows on its own from the default Bleed: starting at 0, tops of 3 and 2 with lefts
  // of 1 and 5 give top 3 and left 5.
  for (const core::Input& input : job.inputs) {
    if (!input.bleed_override) continue;
    bleed.top = larger(bleed.top, input.bleed_override->top);
    bleed.right = larger(bleed.right, input.bleed_override->right);
    bleed.bottom = larger(bleed.bottom, input.bleed_override->bottom);
    bleed.left = larger(bleed.left, input.bleed_override->left);
  }
  return bleed;
}

// The result points into job, so it must not outlive it. A derived back counts as none and takes
// the front's marks.
SheetMasters sheet_masters(const core::Job& job) {
  const bool own_back = job.master_back && !job.back_is_derived;
  return SheetMasters{.front = &job.master_front.marks,
                      .back = own_back ? &job.master_back->marks : &job.master_front.marks,
                      .back_from_front = !own_back};
}

std::expected<void, PipelineError> apply_marks_with(const core::Job&, const SheetMasters&, pdf::Plan&) {
  // The sheet-marks layout is not part of this build yet: sheets keep no marks.
  return {};
}

std::expected<void, PipelineError> apply_sheet_marks(const core::Job& job, pdf::Plan& plan) {
  return apply_marks_with(job, sheet_masters(job), plan);
}

std::expected<PlanOutput, PipelineError> build_plan(const core::Job& job) {
  std::expected<pdf::Plan, core::CoreError> planned = pdf::make_planner(job)->plan(job);
  if (!planned) {
    return std::unexpected(PipelineError(PipelineCode::PlannerError, "Planning failed: " + planned.error().message()));
  }
  // Planning has already succeeded here, so a job that would fail both ways reports the planner
  // error.
  if (job.vdp) {
    if (auto refused = refuse_data_merge(*job.vdp); !refused) return std::unexpected(refused.error());
  }
  PlanOutput output{.base_plan = std::move(*planned), .plan = {}, .overlays = std::nullopt};
  // Copied, so that changes to plan leave base_plan as the planner gave it.
  output.plan = output.base_plan;
  if (auto marked = apply_sheet_marks(job, output.plan); !marked) return std::unexpected(marked.error());
  return output;
}

}  // namespace folvane
