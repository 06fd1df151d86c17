// One export from a job to the finished file: plan, preflight, write into partial
// files beside the output, a last cancellation check, then the renames.
#pragma once

#include <expected>
#include <filesystem>

#include "folv/core/id.hpp"
#include "folvane/export/embed_options.hpp"
#include "folvane/export/pipeline.hpp"
#include "folvane/export/pipeline_error.hpp"
#include "folvane/export/progress.hpp"

namespace folvane {

// ".{file name}.{export id}.{process id}.part" beside the target.
std::expected<std::filesystem::path, PipelineError> partial_output_path(const std::filesystem::path& target,
                                                                        const folv::core::Ulid& export_id);
// ".{file name}.{export id}.{process id}.keep" beside the target: its earlier file while
// the export's moves are not all done.
std::expected<std::filesystem::path, PipelineError> kept_output_path(const std::filesystem::path& target,
                                                                     const folv::core::Ulid& export_id);
// "{stem}-cover.pdf" beside the output.
std::expected<std::filesystem::path, PipelineError> cover_output_path(const std::filesystem::path& output);

// Renames the partial file onto its target, replacing what is there.
std::expected<void, PipelineError> finalise_output(const std::filesystem::path& partial,
                                                   const std::filesystem::path& target);

// A missing file counts as removed.
std::expected<void, PipelineError> remove_partial_outputs(const std::filesystem::path& partial);

// The user's earlier output and cover files stay untouched unless every rename of the
// export succeeds; no partial file is left behind, also when a stage throws.
std::expected<ExportOutcome, PipelineError> run_export(ProgressSink& sink, const folv::core::Ulid& export_id,
                                                       const ExportRequest& request, const EmbedOptions& embed = {});

}  // namespace folvane
