// The document the sheet previews render, apart from the export's stages so that the
// previews do not depend on what the export embeds and converts.
#pragma once

#include <expected>
#include <filesystem>

#include "folv/core/job_fwd.hpp"
#include "folv/sheet/writer/duplex_shift.hpp"
#include "folvane/export/pipeline_error.hpp"
#include "folvane/export/plan_stage.hpp"
#include "folvane/inputs/input_origins.hpp"

namespace folvane {

// The one-sheet-per-side document the previews render: no cover, overview or duplicate.
std::expected<void, PipelineError> write_preview_pdf(const folv::core::Job& job, const PlanOutput& plan,
                                                     folv::sheet::DuplexShift duplex_shift,
                                                     const std::filesystem::path& output_path,
                                                     SvgOrigins svg_origins = {});

}  // namespace folvane
