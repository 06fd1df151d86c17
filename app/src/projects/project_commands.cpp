/*
 * Saves a job to a project file and opens a project file as a new job. Both do the file work in a
 * blocking task and answer through the reply callback in its continuation. There the reply is an
 * error if the task itself failed or the project code returned one; otherwise the success is
 * logged and answered.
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

// job_open's reply: the opened job's id and what the operator is told of it.
struct JobOpenReply {
  core::Ulid id;
  std::vector<std::string> notices;
};

}  // namespace
}  // namespace folvane

// A folv::core template cannot be specialised inside namespace folvane, so that namespace is
// closed before this and opened again after it.
template <>
struct folv::core::Record<folvane::JobOpenReply> {
  static constexpr std::string_view name = "JobOpenReply";
  static constexpr auto fields = rec::List{rec::required("id", &folvane::JobOpenReply::id),
                                           rec::required("notices", &folvane::JobOpenReply::notices)};
};

namespace folvane {

void job_save(AppState& state, Runtime& runtime, const core::Ulid& id, std::string path, ReplyFn reply) {
  auto job = state.jobs().get(id);
  // An unknown id is answered at once, before a task is started.
  if (!job) return reply(std::unexpected(job_not_found(id)));
  runtime.spawn_blocking("job_save", [job = std::move(*job), path] { return save_project(job, path); })
      .then([id, path, reply = std::move(reply)](TaskOutcome<std::expected<void, PersistenceError>> outcome) mutable {
        if (!outcome) return reply(std::unexpected(fmt::format("Save task failed: {}", outcome.error().message())));
        if (!*outcome) return reply(std::unexpected(outcome->error().message()));
        core::logger(kCommandsLogTarget)->info("job_save id={} path={}", id.to_string(), path);
        reply(reply_null());
      });
}

// state is shared because the continuation uses it after job_open has returned.
void job_open(std::shared_ptr<AppState> state, Runtime& runtime, std::filesystem::path cache_root, std::string path,
              ReplyFn reply) {
  runtime
      .spawn_blocking("job_open", [path, cache_root = std::move(cache_root)] { return load_project(path, cache_root); })
      .then([state = std::move(state), path,
             reply = std::move(reply)](TaskOutcome<std::expected<OpenedJob, PersistenceError>> outcome) mutable {
        if (!outcome) return reply(std::unexpected(fmt::format("Open task failed: {}", outcome.error().message())));
        if (!*outcome) return reply(std::unexpected(outcome->error().message()));
        OpenedJob opened = std::move(**outcome);
        // The loaded job gets a fresh id, so opening the same project twice gives two ids.
        opened.job.id = core::Ulid::generate();
        // Read before the job is moved into the store, since the log line and the reply need it.
        const core::Ulid id = opened.job.id;
        state->jobs().put(std::move(opened.job));
        core::logger(kCommandsLogTarget)->info("job_open id={} path={}", id.to_string(), path);
        reply(reply_value(JobOpenReply{id, std::move(opened.notices)}));
      });
}

}  // namespace folvane
