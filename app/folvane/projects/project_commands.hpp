// The project commands: saving a job of the store as a project file and opening one as
// a new job. The file work runs on the runtime's blocking pool; `reply` is called once,
// when it has ended.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "folv/core/id.hpp"
#include "folvane/commands/app_state.hpp"
#include "folvane/commands/commands.hpp"
#include "folvane/commands/event_emitter.hpp"
#include "folvane/runtime/runtime.hpp"

namespace folvane {

// Where an input was added from in this run of the program, when it is known.
using InputOriginLookup = std::function<std::optional<std::filesystem::path>(const folv::core::Ulid&)>;

// Saves a copy of the stored job at `path`; replies null. The store is not touched. An
// input whose stored copy is gone is taken from where `origin_of` says it was added from.
void job_save(AppState& state, Runtime& runtime, const folv::core::Ulid& id, std::string path,
              const InputOriginLookup& origin_of, ReplyFn reply);

// The event job_open sends before its reply when the operator is to be told something of
// the opened job: {id, notices}, one sentence a notice.
inline constexpr std::string_view kJobNoticesEvent = "folv:job_notices";

// Opens the project at `path`, with its files copied under `cache_root`, into a job with
// a new id put into the store; replies that id.
void job_open(std::shared_ptr<AppState> state, std::shared_ptr<EventEmitter> events, Runtime& runtime,
              std::filesystem::path cache_root, std::string path, ReplyFn reply);

}  // namespace folvane
