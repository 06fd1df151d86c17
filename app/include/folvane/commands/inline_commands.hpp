// The small commands that run at once on the main thread: liveness, new and read jobs,
// removing an input, crash-report consent, the renderer's state and update support.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "folv/core/id.hpp"
#include "folvane/commands/app_state.hpp"
#include "folvane/commands/commands.hpp"
#include "folvane/export/worker_limits.hpp"

namespace folvane {

// "pong".
CommandResult ping();
// Stores a new default job; its id.
CommandResult job_new(AppState& state);
// The stored job.
CommandResult job_get(AppState& state, const folv::core::Ulid& id);
// Drops every input with `input_id` from the job; null, also when none matched.
CommandResult input_remove(AppState& state, const folv::core::Ulid& id, const folv::core::Ulid& input_id);

// {"max": the processor count, "current": the limit in force}.
CommandResult worker_limits(const WorkerLimits& limits);
// Sets the limit in force; null.
CommandResult set_max_workers(WorkerLimits& limits, std::uint32_t n);

// The consent stored under the roaming application-data folder (none: "No user config
// directory is available").
CommandResult telemetry_get(const std::optional<std::filesystem::path>& config_dir);
CommandResult telemetry_set(const std::optional<std::filesystem::path>& config_dir, bool enabled);

// {"pdfium", "available", "reason"}, probing for the renderer on first use.
CommandResult renderer_status();
// The renderer probe's report.
CommandResult pdfium_diagnostics();
// true.
CommandResult update_supported();

}  // namespace folvane
