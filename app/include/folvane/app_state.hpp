// The state every command shares, built once at start-up and registered with the shell:
// the open jobs and the marker of a required update.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "folvane/job_store.hpp"

namespace folvane {

class AppState {
 public:
  static std::expected<std::shared_ptr<AppState>, std::string> create();

  JobStore& jobs() { return jobs_; }

  // The version that the last update check reported as a required update.
  std::optional<std::string> required_update() const;
  void set_required_update(std::optional<std::string> version);

 private:
  AppState() = default;

  JobStore jobs_;
  mutable std::mutex update_mutex_;
  std::optional<std::string> required_update_;
};

}  // namespace folvane
