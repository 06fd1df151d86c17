// The first stage of every export and of the plan and preview commands: the job's
// plan as the planner made it, and the plan that is written, with its marks.
#pragma once

#include <expected>
#include <optional>

#include "folv/core/job.hpp"
#include "folv/pdf/plan.hpp"
#include "folv/pdf/writer.hpp"
#include "folvane/pipeline_error.hpp"

namespace folvane {

struct PlanOutput {
  // Exactly as the planner returned it; preflight validates this one.
  folv::pdf::Plan base_plan;
  // What the write stage and the plan command use: the planned sheets with their marks.
  folv::pdf::Plan plan;
  // The merged fields per sheet; present exactly when the job merges data.
  std::optional<folv::pdf::VdpOverlays> overlays;
};

std::expected<PlanOutput, PipelineError> build_plan(const folv::core::Job& job);

// The mark settings of the two sides: the back's own master only when it is present
// and not derived from the front.
struct SheetMasters {
  const folv::core::MarkConfig* front = nullptr;
  const folv::core::MarkConfig* back = nullptr;
  bool back_from_front = true;
};

SheetMasters sheet_masters(const folv::core::Job& job);

// Lays out the marks of every sheet side of `plan` with the given settings.
std::expected<void, PipelineError> apply_marks_with(const folv::core::Job& job, const SheetMasters& masters,
                                                    folv::pdf::Plan& plan);

// Fills marks_front and marks_back of every sheet of `plan` from the job's masters.
std::expected<void, PipelineError> apply_sheet_marks(const folv::core::Job& job, folv::pdf::Plan& plan);

// The bleed the marks and the writer work with: the manual bleed in Symmetric and
// PerSide mode; else per side the largest `bleed_override` of the inputs, never below
// 0 (NaN passed over).
folv::core::Bleed job_bleed(const folv::core::Job& job);

}  // namespace folvane
