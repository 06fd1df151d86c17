/*
 * Assembles the application state from newly made parts, each held by the state from then on. The
 * worker limits come first because they are the one part whose making can fail.
 */
#include "folvane/dispatch/make_app_state.hpp"

#include "folvane/export/export_registry.hpp"
#include "folvane/inputs/input_origins.hpp"
#include "folvane/inputs/spot_color_cache.hpp"
#include "folvane/previews/preview_cache.hpp"

namespace folvane {

std::expected<std::shared_ptr<AppState>, std::string> make_app_state(ProcessorCount processors) {
  auto limits = WorkerLimits::create(std::move(processors));
  // Returns before any other part is made, so a failure leaves nothing half built behind.
  if (!limits) return std::unexpected(std::move(limits.error()));
  return std::make_shared<AppState>(AppStateParts{.exports = std::make_shared<ExportRegistry>(),
                                                  .worker_limits = std::move(*limits),
                                                  .preview_build_locks = std::make_shared<PreviewBuildLocks>(),
                                                  .preview_keys = std::make_shared<PreviewKeyIndex>(),
                                                  .spot_colors = std::make_shared<SpotColorCache>(),
                                                  .input_origins = std::make_shared<InputOrigins>()});
}

}  // namespace folvane
