// The output document of an export, written into its partial file(s): the cover
// pages, the proof overview, the duplicated first sheet and every sheet side.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "folv/core/color_enums.hpp"
#include "folv/core/job_fwd.hpp"
#include "folv/sheet/writer/proof_overview.hpp"
#include "folv/sheet/writer/writer.hpp"
#include "folvane/export/embed_stage.hpp"
#include "folvane/export/output_sheets.hpp"
#include "folvane/export/pipeline.hpp"
#include "folvane/export/pipeline_error.hpp"
#include "folvane/export/plan_stage.hpp"
#include "folvane/export/progress.hpp"

namespace folvane {

struct WriteRequest {
  const folv::core::Job& job;
  const PlanOutput& plan;
  bool prepend_signature_overview = false;
  bool duplicate_first_sheet_full_marks = false;
  CoverOutput cover;
  folv::sheet::DuplexShift duplex_shift;
  std::filesystem::path partial_path;
  std::filesystem::path icc_dir;
  // The threads that make the proof overview's pictures (never more than there are
  // pictures) and that merge and draw a data merge's sheets; at least one.
  std::uint32_t workers = 1;
};

// Leaves the partial file(s) for the caller to move into place.
std::expected<void, PipelineError> write_export(const WriteRequest& request, ProgressSink& sink,
                                                const EmbedOptions& embed = {});

folv::sheet::WriterOptions export_writer_options(const folv::core::Job& job, const folv::plan::Plan& plan,
                                                 folv::sheet::DuplexShift duplex_shift);

folv::sheet::PdfWriter new_export_writer(const folv::core::Job& job, const folv::sheet::WriterOptions& options,
                                         std::optional<folv::sheet::OutputIntentProfile> intent);

// The profile's ICC file from the folder, named without its ".icc".
std::expected<folv::sheet::OutputIntentProfile, PipelineError> load_output_intent(folv::core::OutputProfile profile,
                                                                                  const std::filesystem::path& icc_dir);

// Renders every page of `base_file` at 96 dpi into proof pictures captioned by
// `captions`, in order, on up to `workers` threads. Each worker keeps one RGBA buffer,
// converts it to the output profile's CMYK when the export converts to CMYK, and
// compresses it at once: only encoded pictures are held. What a picture holds while it is
// made counts against `budget`.
std::expected<std::vector<folv::sheet::ProofPicture>, PipelineError> make_proof_pictures(
    const folv::core::Job& job, const std::filesystem::path& icc_dir, const std::filesystem::path& base_file,
    std::vector<std::string> captions, std::uint32_t workers, const ProgressSink& sink,
    const std::shared_ptr<folv::pdf::DecodeBudget>& budget = {});

}  // namespace folvane
