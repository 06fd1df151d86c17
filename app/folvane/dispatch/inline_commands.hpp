// The small commands that run at once and belong to no one concern: liveness, new and
// read jobs, removing an input, the worker limit, the renderer's state and update support.
#pragma once

#include <cstdint>

#include "folv/core/id.hpp"
#include "folvane/commands/app_state.hpp"
#include "folvane/commands/commands.hpp"
#include "folvane/runtime/worker_limits.hpp"

namespace folvane {

// "pong".
CommandResult ping();
// Stores a new default job; its id.
CommandResult job_new(AppState& state);
// The stored job.
CommandResult job_get(AppState& state, const folv::core::Ulid& id);
// Drops every input with `input_id` from the job; null, also when none matched.
CommandResult input_remove(AppState& state, const folv::core::Ulid& id, const folv::core::Ulid& input_id);

// The plain values of the job's enumerations that the page offers choices of, by the
// model's names: [{"enumeration", "values"}], each in the order of its table.
CommandResult job_choices();

// {"max": the processor count, "current": the limit in force}.
CommandResult worker_limits(const WorkerLimits& limits);
// Sets the limit in force; null.
CommandResult set_max_workers(WorkerLimits& limits, std::uint32_t n);

// {"pdfium", "available", "reason"}, probing for the renderer on first use.
CommandResult renderer_status();
// The renderer probe's report.
CommandResult pdfium_diagnostics();
// true.
CommandResult update_supported();

}  // namespace folvane
