// vdp_preview_row: one record of a job's data source merged onto the first page of its
// first input, drawn into a PNG in the "vdp_previews" cache folder as
// "{job id}_row{row}.png". Counters show their start values; barcodes are not drawn.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "folv/core/id.hpp"
#include "folv/core/job.hpp"
#include "folvane/commands/app_state.hpp"
#include "folvane/commands/commands.hpp"

namespace folvane {

// The resolution of the page and of its texts.
inline constexpr std::uint32_t kVdpPreviewDpi = 144;

// The checks before any file is read, in order: "Job not found: {}", "No inputs
// attached – add a file before requesting a VDP preview.", "No VDP configuration
// attached."; the job copy when they pass.
std::expected<folv::core::Job, std::string> vdp_preview_job(AppState& state, const folv::core::Ulid& id);

// The blocking rest, each step's failure replied as it arises: loading the data source
// ("No VDP data source attached. ...", "Failed to load data source: {}"), the row check
// ("Row {} is out of range (dataset has {} rows)."), the page render, the placeholder
// pattern ("Merge engine init failed: {}"), the merge ("Overlay resolution failed: {}"),
// the overlay texts, their drawing ("Overlay rasterization failed: {}"), the cache folder
// and the PNG ("Cannot save preview: {}"). Replies a PreviewImage.
CommandResult vdp_preview_row_task(const folv::core::Job& job, std::uint32_t row);

}  // namespace folvane
