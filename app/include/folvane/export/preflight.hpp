// The checks between planning and writing: colour settings that cannot be honoured,
// and for PDF/X exports every error the validator finds.
#pragma once

#include <expected>

#include "folv/core/job.hpp"
#include "folv/pdf/source.hpp"
#include "folvane/export/pipeline_error.hpp"
#include "folvane/export/plan_stage.hpp"

namespace folvane {

// The highest ink limit, in percent.
inline constexpr std::uint32_t kMaxInkLimitPct = 400;

std::expected<void, PipelineError> check_ink_limit(const folv::core::Job& job);

// Validator warnings are logged and do not stop the export. The inputs the validator
// reads stay in `sources` for the embedding.
std::expected<void, PipelineError> preflight_export(const folv::core::Job& job, const PlanOutput& plan,
                                                    folv::pdf::SourceCache& sources);

}  // namespace folvane
