#include "folvane/projects/project_commands.hpp"

#include <fmt/format.h>

#include "folv/core/log.hpp"
#include "folvane/commands/commands.hpp"
#include "folvane/projects/project_open.hpp"
#include "folvane/projects/project_save.hpp"

namespace folvane {

namespace core = folv::core;

namespace {

constexpr std::string_view kTarget = "folvane_lib::commands";

}  // namespace

void job_save(AppState& state, Runtime& runtime, const core::Ulid& id, std::string path, ReplyFn reply) {
  auto job = state.jobs().get(id);
  if (!job) return reply(std::unexpected(job_not_found(id)));
  runtime.spawn_blocking("job_save", [job = std::move(*job), path] { return save_project(job, path); })
      .then([id, path, reply = std::move(reply)](TaskOutcome<std::expected<void, PersistenceError>> outcome) mutable {
        if (!outcome) return reply(std::unexpected(fmt::format("Save task failed: {}", outcome.error().message())));
        if (!*outcome) return reply(std::unexpected(outcome->error().message()));
        core::logger(kTarget)->info("job_save id={} path={}", id.to_string(), path);
        reply(reply_null());
      });
}

void job_open(std::shared_ptr<AppState> state, Runtime& runtime, std::filesystem::path cache_root, std::string path,
              ReplyFn reply) {
  runtime
      .spawn_blocking("job_open", [path, cache_root = std::move(cache_root)] { return load_project(path, cache_root); })
      .then([state = std::move(state), path,
             reply = std::move(reply)](TaskOutcome<std::expected<core::Job, PersistenceError>> outcome) mutable {
        if (!outcome) return reply(std::unexpected(fmt::format("Open task failed: {}", outcome.error().message())));
        if (!*outcome) return reply(std::unexpected(outcome->error().message()));
        core::Job job = std::move(**outcome);
        job.id = core::Ulid::generate();
        const core::Ulid id = job.id;
        state->jobs().put(std::move(job));
        core::logger(kTarget)->info("job_open id={} path={}", id.to_string(), path);
        reply(reply_value(id));
      });
}

}  // namespace folvane
