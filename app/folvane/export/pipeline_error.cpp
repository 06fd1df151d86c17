/*
 * Gives each error code its fixed text by position in a table, and makes the error of a cancelled
 * export.
 */
#include "folvane/export/pipeline_error.hpp"

#include <array>

namespace folvane {

namespace {

// Must follow the order of PipelineCode, whose values index it: CoverError is 15 and finds
// "cover_error".
constexpr std::array<std::string_view, 26> kCodeTexts = {
    "cancelled",
    "invalid_output_path",
    "planner_error",
    "vdp_no_source",
    "vdp_dataset_error",
    "vdp_empty_dataset",
    "vdp_expand_error",
    "marks_error",
    "write_error",
    "svg_mode_missing",
    "svg_mode_conflict",
    "embed_failed",
    "color_convert_malformed",
    "color_convert_unsupported",
    "color_convert_mapper",
    "cover_error",
    "proof_overview_error",
    "renderer_unavailable",
    "output_intent_error",
    "color_tac_range",
    "color_tac_rgb",
    "color_tac_needs_convert",
    "pdfx_rgb_profile",
    "pdfx_validation",
    "finalise_error",
    "cleanup_failed",
};

// Catches a missing or extra text but not two swapped ones, and relies on CleanupFailed staying
// the last code.
static_assert(kCodeTexts.size() == static_cast<std::size_t>(PipelineCode::CleanupFailed) + 1);

}  // namespace

std::string_view code_text(PipelineCode code) { return kCodeTexts[static_cast<std::size_t>(code)]; }

PipelineError PipelineError::cancelled() { return {PipelineCode::Cancelled, "Export cancelled"}; }

}  // namespace folvane
