#include "folvane/export/plan_stage.hpp"

#include "folv/plan/planner.hpp"

namespace folvane {

namespace core = folv::core;
namespace plan = folv::plan;
namespace sheet = folv::sheet;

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

}  // namespace

std::expected<void, PipelineError> apply_marks_with(const sheet::MarkContext& context, plan::Plan& plan) {
  if (auto built = sheet::build_sheet_marks(plan, context); !built) {
    return std::unexpected(PipelineError(PipelineCode::MarksError, built.error().message()));
  }
  return {};
}

std::expected<void, PipelineError> apply_sheet_marks(const core::Job& job, plan::Plan& plan) {
  return apply_marks_with(sheet::mark_context(job, sheet::local_now()), plan);
}

std::expected<PlanOutput, PipelineError> build_plan(const core::Job& job) {
  std::expected<plan::Plan, core::CoreError> planned = plan::make_planner(job)->plan(job);
  if (!planned) {
    return std::unexpected(PipelineError(PipelineCode::PlannerError, "Planning failed: " + planned.error().message()));
  }
  if (job.vdp) {
    if (auto refused = refuse_data_merge(*job.vdp); !refused) return std::unexpected(refused.error());
  }
  PlanOutput output{.base_plan = std::move(*planned), .plan = {}, .overlays = std::nullopt};
  output.plan = output.base_plan;
  if (auto marked = apply_sheet_marks(job, output.plan); !marked) return std::unexpected(marked.error());
  return output;
}

}  // namespace folvane
