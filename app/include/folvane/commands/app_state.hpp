// The state every command shares, built once at start-up and registered with the shell:
// the open jobs, the running exports, the preview build locks and key index, the worker
// limits, where this run's inputs were added from and the marker of a required update.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "folvane/commands/job_store.hpp"
#include "folvane/export/export_registry.hpp"
#include "folvane/export/worker_limits.hpp"
#include "folvane/inputs/input_origins.hpp"
#include "folvane/inputs/spot_color_cache.hpp"
#include "folvane/previews/preview_cache.hpp"

namespace folvane {

class AppState {
 public:
  // Fails only when the processor count cannot be determined, with the worker limits'
  // text.
  static std::expected<std::shared_ptr<AppState>, std::string> create(ProcessorCount processors = online_processors);

  JobStore& jobs() { return jobs_; }
  // Shared with the export watchers, which may outlive a command.
  const std::shared_ptr<ExportRegistry>& exports() const { return exports_; }
  WorkerLimits& worker_limits() const { return *worker_limits_; }
  PreviewBuildLocks& preview_build_locks() { return preview_build_locks_; }
  // Shared with the key registrations, which may outlive a command.
  const std::shared_ptr<PreviewKeyIndex>& preview_keys() const { return preview_keys_; }
  const std::shared_ptr<SpotColorCache>& spot_colors() const { return spot_colors_; }
  InputOrigins& input_origins() { return input_origins_; }

  // The version that the last update check reported as a required update.
  std::optional<std::string> required_update() const;
  void set_required_update(std::optional<std::string> version);

 private:
  explicit AppState(std::shared_ptr<WorkerLimits> limits)
      : exports_(std::make_shared<ExportRegistry>()),
        preview_keys_(std::make_shared<PreviewKeyIndex>()),
        spot_colors_(std::make_shared<SpotColorCache>()),
        worker_limits_(std::move(limits)) {}

  JobStore jobs_;
  std::shared_ptr<ExportRegistry> exports_;
  PreviewBuildLocks preview_build_locks_;
  std::shared_ptr<PreviewKeyIndex> preview_keys_;
  std::shared_ptr<SpotColorCache> spot_colors_;
  std::shared_ptr<WorkerLimits> worker_limits_;
  InputOrigins input_origins_;
  mutable std::mutex update_mutex_;
  std::optional<std::string> required_update_;
};

}  // namespace folvane
