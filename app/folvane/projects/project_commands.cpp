/*
 * Runs the save and the open of a project as blocking tasks and replies from their continuations.
 * Each continuation tells two failures apart: the task itself failing, and the save or load
 * returning an error. A save works from data gathered before the task starts, while an open
 * touches the store only after the load has succeeded, then sends any notices, then replies.
 */
#include "folvane/projects/project_commands.hpp"

#include <fmt/format.h>

#include "folv/core/log.hpp"
#include "folvane/commands/commands.hpp"
#include "folvane/logging/log_targets.hpp"
#include "folvane/projects/project_open.hpp"
#include "folvane/projects/project_save.hpp"

namespace folvane {

namespace core = folv::core;

namespace {

// The event that tells the page what the operator is to know of an opened job, sent before
// job_open replies with the job's id.
struct JobNotices {
  core::Ulid id;
  std::vector<std::string> notices;
};

}  // namespace
}  // namespace folvane

// A specialization must stand in a namespace that encloses its template, so folvane is closed
// around it; it also has to precede its use in job_open.
template <>
struct folv::core::Record<folvane::JobNotices> {
  static constexpr std::string_view name = "JobNotices";
  static constexpr auto fields =
      rec::List{rec::required("id", &folvane::JobNotices::id), rec::required("notices", &folvane::JobNotices::notices)};
};

namespace folvane {

void job_save(AppState& state, Runtime& runtime, const core::Ulid& id, std::string path,
              const InputOriginLookup& origin_of, ReplyFn reply) {
  auto job = state.jobs().get(id);
  if (!job) return reply(std::unexpected(job_not_found(id)));
  // The origins are looked up before the task starts, because origin_of is only a reference and
  // may be gone once job_save returns. An input of unknown origin gets no entry.
  InputOriginPaths origins;
  for (const core::Input& input : job->inputs) {
    if (auto origin = origin_of(input.id)) origins.emplace(input.id, std::move(*origin));
  }
  runtime
      .spawn_blocking("job_save", [job = std::move(*job), path,
                                   origins = std::move(origins)] { return save_project(job, path, origins); })
      .then([id, path, reply = std::move(reply)](TaskOutcome<std::expected<void, PersistenceError>> outcome) mutable {
        if (!outcome) return reply(std::unexpected(fmt::format("Save task failed: {}", outcome.error().message())));
        if (!*outcome) return reply(std::unexpected(outcome->error().message()));
        core::logger(kCommandsLogTarget)->info("job_save id={} path={}", id.to_string(), path);
        reply(reply_null());
      });
}

// The continuation holds shared ownership of state and events, so both live until it has run,
// after job_open itself has returned.
void job_open(std::shared_ptr<AppState> state, std::shared_ptr<EventEmitter> events, Runtime& runtime,
              std::filesystem::path cache_root, std::string path, ReplyFn reply) {
  runtime
      .spawn_blocking("job_open", [path, cache_root = std::move(cache_root)] { return load_project(path, cache_root); })
      .then([state = std::move(state), events = std::move(events), path,
             reply = std::move(reply)](TaskOutcome<std::expected<OpenedJob, PersistenceError>> outcome) mutable {
        if (!outcome) return reply(std::unexpected(fmt::format("Open task failed: {}", outcome.error().message())));
        if (!*outcome) return reply(std::unexpected(outcome->error().message()));
        OpenedJob opened = std::move(**outcome);
        // The new id replaces the one the project carried, so opening the same file twice gives
        // two separate jobs.
        opened.job.id = core::Ulid::generate();
        // Copied out before the job is moved into the store, since the log, the event and the
        // reply still need it.
        const core::Ulid id = opened.job.id;
        state->jobs().put(std::move(opened.job));
        core::logger(kCommandsLogTarget)->info("job_open id={} path={}", id.to_string(), path);
        if (!opened.notices.empty()) {
          auto sent = events->emit(kJobNoticesEvent, core::to_json_text(JobNotices{id, std::move(opened.notices)}));
          // A failed event is only logged: the job is already in the store, so the open still
          // replies with its id.
          if (!sent) core::logger(kCommandsLogTarget)->warn("job_open notices not sent: {}", sent.error());
        }
        reply(reply_value(id));
      });
}

}  // namespace folvane
