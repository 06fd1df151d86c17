// vdp_preview_row: one record of a job's data source on the sheet side the export
// prints it on, drawn by the export's own writer (the sheet with its marks and every
// merged field of it) into a PDF of that one sheet, rendered at the preview's
// resolution into a PNG in the "vdp_previews" cache folder as "{job id}_row{row}.png".
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "folv/core/id.hpp"
#include "folv/core/job.hpp"
#include "folv/sheet/writer/duplex_shift.hpp"
#include "folvane/commands/app_state.hpp"
#include "folvane/commands/commands.hpp"
#include "folvane/printer_profiles/printer_profiles_state.hpp"

namespace folvane {

// The resolution of the rendered sheet side.
inline constexpr std::uint32_t kVdpPreviewDpi = 144;

struct VdpPreviewJob {
  folv::core::Job job;
  // Of the job's printer profile, as its export applies it to back sides.
  folv::sheet::DuplexShift shift;
};

// The checks before any file is read, in order: "Job not found: {}", "No inputs
// attached – add a file before requesting a VDP preview.", "No VDP configuration
// attached.", then the printer profile's (a missing store is "The printer profile store
// is not available"); the job copy with its duplex shift when they pass.
std::expected<VdpPreviewJob, std::string> vdp_preview_job(AppState& state, PrinterProfilesState* profiles,
                                                          const folv::core::Ulid& id);

// The blocking rest, each step's failure replied as it arises: loading the data source
// ("No VDP data source attached. ...", "Failed to load data source: {}"), the row check
// ("Row {} is out of range (dataset has {} rows)."), the placeholder pattern ("Merge
// engine init failed: {}"), the record's sheet (the export's planning, expansion,
// overlay and marks errors), the cache folder, the sheet's PDF (the export's write
// errors), its rendering and the PNG ("Cannot save preview: {}"). Replies a
// PreviewImage. A query still running when `cancelled` turns true is stopped, and the
// reply is "cancelled".
CommandResult vdp_preview_row_task(const VdpPreviewJob& request, std::uint32_t row,
                                   const std::function<bool()>& cancelled = {});

}  // namespace folvane
