/*
 * Makes the preview picture of one record in two steps. vdp_preview_job takes what it needs from
 * the shared state and the profile store and packs it into a request; vdp_preview_row_task then
 * works from that request without AppState. The task passes the loaded records to record_sheet,
 * writes the resulting plan to a temporary PDF, renders the page with the record and saves it as a
 * PNG, returning at the first failure.
 */
#include "folvane/vdp/vdp_preview_row.hpp"

#include <fmt/format.h>

#include "folv/core/error.hpp"
#include "folv/render/render_access.hpp"
#include "folv/vdp/placeholder.hpp"
#include "folvane/export/plan_stage.hpp"
#include "folvane/export/preview_pdf.hpp"
#include "folvane/files/file_removal.hpp"
#include "folvane/files/path_text.hpp"
#include "folvane/inputs/cache_dirs.hpp"
#include "folvane/previews/cache_image.hpp"
#include "folvane/previews/sheet_preview.hpp"
#include "folvane/printer_profiles/printer_profile_resolution.hpp"
#include "folvane/vdp/record_sheet.hpp"

namespace folvane {

namespace core = folv::core;
namespace vdp = folv::vdp;
namespace fs = std::filesystem;

namespace {

// The records of the settings' source, with at least `row` + 1 of them; "cancelled" for a
// query stopped by `cancelled`.
std::expected<vdp::Dataset, std::string> load_records(const core::VdpConfig& settings, std::uint32_t row,
                                                      const std::function<bool()>& cancelled) {
  auto dataset = load_vdp_dataset(settings, cancelled);
  // Tested before the general error, so a stopped query isn't reported as a failed load. The
  // callback may be empty, and calling an empty std::function throws, hence the check before the
  // call.
  if (!dataset && cancelled && cancelled()) return std::unexpected(core::CoreError::cancelled().message());
  if (!dataset) return std::unexpected("Failed to load data source: " + dataset.error());
  // The load succeeded but gave no dataset, which is a case apart from the failure above.
  if (!*dataset) {
    return std::unexpected(std::string("No VDP data source attached. Pick a CSV/Excel/JSON file in the Data panel."));
  }
  // Rows count from 0: with 10 records row 9 is the last and row 10 is refused. An empty dataset
  // refuses every row. record_sheet relies on this bound.
  if (row >= (*dataset)->records.size()) {
    return std::unexpected(
        fmt::format("Row {} is out of range (dataset has {} rows).", row, (*dataset)->records.size()));
  }
  return std::move(**dataset);
}

// Removes the file when it goes out of scope.
class RemovedAtEnd {
 public:
  explicit RemovedAtEnd(fs::path path) : path_(std::move(path)) {}
  // A copy would delete the file when it went out of scope, while the original might still need
  // it.
  RemovedAtEnd(const RemovedAtEnd&) = delete;
  RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;
  ~RemovedAtEnd() { remove_file_if_present(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

std::expected<VdpPreviewJob, std::string> vdp_preview_job(AppState& state, PrinterProfilesState* profiles,
                                                          const core::Ulid& id) {
  auto job = state.jobs().get(id);
  if (!job) return std::unexpected(job_not_found(id));
  if (job->inputs.empty()) {
    return std::unexpected(std::string("No inputs attached – add a file before requesting a VDP preview."));
  }
  if (!job->vdp) return std::unexpected(std::string("No VDP configuration attached."));
  // Must come before the next line, which dereferences the pointer.
  if (profiles == nullptr) return std::unexpected(std::string("The printer profile store is not available"));
  auto shift = resolve_printer_profile(job->printer_profile, *profiles);
  if (!shift) return std::unexpected(std::move(shift.error()));
  // The job is moved only now, since resolving the profile above still reads it.
  return VdpPreviewJob{std::move(*job), *shift};
}

CommandResult vdp_preview_row_task(const VdpPreviewJob& request, std::uint32_t row,
                                   const std::function<bool()>& cancelled) {
  const core::Job& job = request.job;
  // The settings are dereferenced unchecked: vdp_preview_job has already refused a job that has
  // none.
  auto dataset = load_records(*job.vdp, row, cancelled);
  if (!dataset) return std::unexpected(std::move(dataset.error()));
  // The expansion checks the pattern too; this reports a faulty custom syntax as such.
  if (auto pattern = vdp::compile_placeholder_regex(job.vdp->placeholder_syntax); !pattern) {
    return std::unexpected("Merge engine init failed: " + pattern.error().message());
  }
  auto sheet = record_sheet(job, *dataset, row);
  if (!sheet) return std::unexpected(sheet.error().message());

  auto folder = cache_subdir("vdp_previews");
  if (!folder) return std::unexpected(std::move(folder.error()));
  sweep_stale_cache_files(*folder);
  // The sheet's document lives only until its side is rendered; each request has its own.
  const RemovedAtEnd pdf(*folder / fmt::format(".{}_row{}.{}.pdf", job.id.to_string(), row,
                                               core::Ulid::generate().to_string()));
  // From here on each return, early or not, removes the PDF through `pdf`, also when writing it
  // failed.
  if (auto written = write_preview_pdf(job, sheet->plan, request.shift, pdf.path()); !written) {
    return std::unexpected(written.error().message());
  }
  ShownSide shown = preview_shown(job, sheet->plan, sheet->page);
  shown.text = fmt::format("record {}: {}", row, shown.text);
  auto picture = render_preview_task(pdf.path(), sheet->page, kVdpPreviewDpi, shown);
  if (!picture) return std::unexpected(std::move(picture.error()));

  // Unlike the PDF's name this one has no generated part, so another request for the same job and
  // row saves to the same path.
  const auto file = *folder / fmt::format("{}_row{}.png", job.id.to_string(), row);
  // Built before the save, which moves the picture away, so that its width and height are read
  // while it is still whole.
  const PreviewImage reply{path_text(file), picture->width, picture->height};
  if (auto saved = save_cache_image(std::move(*picture), false, file); !saved) {
    return std::unexpected("Cannot save preview: " + saved.error());
  }
  return reply_value(reply);
}

}  // namespace folvane
