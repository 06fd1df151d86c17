/*
 * Draws a preview of one data row: a rendering of the job's first input with that row's merged
 * texts on top, saved as a PNG in the cache. vdp_preview_job fetches the job from the state and
 * checks it; vdp_preview_row_task then works from that job alone. The task relies on those checks,
 * as it reads vdp and the first input without testing them.
 */
#include "folvane/vdp/vdp_preview_row.hpp"

#include <fmt/format.h>

#include "folv/render/overlay_text.hpp"
#include "folv/render/render_access.hpp"
#include "folv/vdp/datasource.hpp"
#include "folv/vdp/merge.hpp"
#include "folv/vdp/placeholder.hpp"
#include "folvane/files/path_text.hpp"
#include "folvane/inputs/cache_dirs.hpp"
#include "folvane/previews/cache_image.hpp"
#include "folvane/previews/preview_overlay_texts.hpp"
#include "folvane/previews/sheet_preview.hpp"

namespace folvane {

namespace core = folv::core;
namespace vdp = folv::vdp;

namespace {

// The record at `row`, the rest of the dataset dropped.
std::expected<vdp::Record, std::string> load_record(const core::VdpConfig& settings, std::uint32_t row) {
  if (!settings.source) {
    return std::unexpected(std::string("No VDP data source attached. Pick a CSV/Excel/JSON file in the Data panel."));
  }
  auto dataset = vdp::load_source(*settings.source);
  if (!dataset) return std::unexpected("Failed to load data source: " + dataset.error());
  // Rows count from 0, so a dataset of 5 records takes rows 0 to 4 and row 5 is refused.
  if (row >= dataset->records.size()) {
    return std::unexpected(fmt::format("Row {} is out of range (dataset has {} rows).", row, dataset->records.size()));
  }
  return std::move(dataset->records[row]);
}

// Every counter at its start value, a plain decimal.
vdp::CounterTexts start_values(const core::VdpConfig& settings) {
  vdp::CounterTexts texts;
  // Of two counters with the same name, the later one wins.
  for (const core::Counter& counter : settings.counters)
    texts.insert_or_assign(counter.name, std::to_string(counter.start));
  return texts;
}

}  // namespace

std::expected<core::Job, std::string> vdp_preview_job(AppState& state, const core::Ulid& id) {
  auto job = state.jobs().get(id);
  if (!job) return std::unexpected(job_not_found(id));
  if (job->inputs.empty()) {
    return std::unexpected(std::string("No inputs attached – add a file before requesting a VDP preview."));
  }
  if (!job->vdp) return std::unexpected(std::string("No VDP configuration attached."));
  return std::move(*job);
}

CommandResult vdp_preview_row_task(const core::Job& job, std::uint32_t row) {
  const core::VdpConfig& settings = *job.vdp;
  // Loaded first, so a missing source or a row out of range is reported before any rendering
  // starts.
  auto record = load_record(settings, row);
  if (!record) return std::unexpected(std::move(record.error()));

  auto picture = folv::render::render_with_renderer(job.inputs.front().stored_path, 1, kVdpPreviewDpi);
  if (!picture) return std::unexpected(folv::render::render_error_message(std::move(picture.error())));

  // The merge reads bindings by name; the pattern is compiled only to report a faulty
  // custom syntax.
  if (auto pattern = vdp::compile_placeholder_regex(settings.placeholder_syntax); !pattern) {
    return std::unexpected("Merge engine init failed: " + pattern.error().message());
  }
  // Counters do not advance with the row: one that starts at 100 shows 100 for row 0 and row 7
  // alike.
  const vdp::CounterTexts counters = start_values(settings);
  auto merged = vdp::merge_record(
      vdp::MergeContext{.settings = settings, .record = *record, .counter_texts = counters, .cell_index = 0});
  if (!merged) return std::unexpected("Overlay resolution failed: " + merged.error().message());
  auto texts = overlay_texts_for_preview(std::move(*merged));
  if (!texts) return std::unexpected(std::move(texts.error()));
  if (auto drawn = folv::render::rasterize_overlay_text(picture->pixels, picture->width, picture->height,
                                                        kVdpPreviewDpi, *texts);
      !drawn) {
    return std::unexpected("Overlay rasterization failed: " + drawn.error().message());
  }

  auto folder = cache_subdir("vdp_previews");
  if (!folder) return std::unexpected(std::move(folder.error()));
  // The sweep waits until the picture is drawn, so a failed merge or drawing leaves the cache
  // folder as it was.
  sweep_stale_cache_files(*folder);
  // The name depends only on the job and the row, so previewing the same row again names the same
  // file.
  const auto file = *folder / fmt::format("{}_row{}.png", job.id.to_string(), row);
  // Built before the save, because the picture is moved into that call and its width and height
  // are needed for the reply.
  const PreviewImage reply{path_text(file), picture->width, picture->height};
  if (auto saved = save_cache_image(std::move(*picture), false, file); !saved) {
    return std::unexpected("Cannot save preview: " + saved.error());
  }
  return reply_value(reply);
}

}  // namespace folvane
