// The app state with every concern's part, made once at start-up.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "folvane/commands/app_state.hpp"
#include "folvane/runtime/worker_limits.hpp"

namespace folvane {

// Fails only when the processor count cannot be determined, with the worker limits'
// text.
std::expected<std::shared_ptr<AppState>, std::string> make_app_state(ProcessorCount processors = online_processors);

}  // namespace folvane
