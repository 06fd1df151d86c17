// The state every command shares, built once at start-up and registered with the shell:
// the open jobs, the running exports, the preview build locks and key index, the worker
// limits, where this run's inputs were added from, which job each output file is of and
// the marker of a required update.
// The concerns' parts are only named here; make_app_state (dispatch/) makes them.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "folvane/commands/job_store.hpp"
#include "folvane/commands/output_claims.hpp"
#include "folvane/runtime/latest_calls.hpp"

namespace folvane {

class ExportRegistry;
class InputOrigins;
class PreviewBuildLocks;
class PreviewKeyIndex;
class SpotColorCache;
class WorkerLimits;

// The parts of the app state that belong to the concerns; none is null.
struct AppStateParts {
  std::shared_ptr<ExportRegistry> exports;
  std::shared_ptr<WorkerLimits> worker_limits;
  std::shared_ptr<PreviewBuildLocks> preview_build_locks;
  std::shared_ptr<PreviewKeyIndex> preview_keys;
  std::shared_ptr<SpotColorCache> spot_colors;
  std::shared_ptr<InputOrigins> input_origins;
};

class AppState {
 public:
  explicit AppState(AppStateParts parts) : parts_(std::move(parts)) {}

  JobStore& jobs() { return jobs_; }
  // Shared with the export watchers, which may outlive a command.
  const std::shared_ptr<ExportRegistry>& exports() const { return parts_.exports; }
  WorkerLimits& worker_limits() const { return *parts_.worker_limits; }
  PreviewBuildLocks& preview_build_locks() { return *parts_.preview_build_locks; }
  // Shared with the key registrations, which may outlive a command.
  const std::shared_ptr<PreviewKeyIndex>& preview_keys() const { return parts_.preview_keys; }
  const std::shared_ptr<SpotColorCache>& spot_colors() const { return parts_.spot_colors; }
  InputOrigins& input_origins() { return *parts_.input_origins; }
  OutputClaims& output_claims() { return output_claims_; }
  // The previews' calls: a newer preview of a job cancels the one before it.
  LatestCalls& latest_previews() { return latest_previews_; }

  // The version that the last update check reported as a required update.
  std::optional<std::string> required_update() const;
  void set_required_update(std::optional<std::string> version);

 private:
  JobStore jobs_;
  AppStateParts parts_;
  LatestCalls latest_previews_;
  OutputClaims output_claims_;
  mutable std::mutex update_mutex_;
  std::optional<std::string> required_update_;
};

}  // namespace folvane
