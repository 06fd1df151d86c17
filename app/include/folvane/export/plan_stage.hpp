// The first stage of every export and of the plan and preview commands: the job's
// plan as the planner made it, and the plan that is written, with its marks.
#pragma once

#include <expected>
#include <optional>

#include "folv/core/job.hpp"
#include "folv/plan/plan.hpp"
#include "folv/sheet/sheet_marks_builder.hpp"
#include "folv/sheet/writer.hpp"
#include "folvane/export/pipeline_error.hpp"

namespace folvane {

struct PlanOutput {
  // Exactly as the planner returned it; preflight validates this one.
  folv::plan::Plan base_plan;
  // What the write stage and the plan command use: the planned sheets with their marks.
  folv::plan::Plan plan;
  // The merged fields per sheet; present exactly when the job merges data.
  std::optional<folv::sheet::VdpOverlays> overlays;
};

std::expected<PlanOutput, PipelineError> build_plan(const folv::core::Job& job);

// Lays out the marks of every sheet side of `plan` within `context`.
std::expected<void, PipelineError> apply_marks_with(const folv::sheet::MarkContext& context, folv::plan::Plan& plan);

// Fills marks_front and marks_back of every sheet of `plan` from the job's masters.
std::expected<void, PipelineError> apply_sheet_marks(const folv::core::Job& job, folv::plan::Plan& plan);

}  // namespace folvane
