/*
 * Looks up the job and input on the calling thread, waits for a worker slot through a callback,
 * then runs the blocking task that reads the cache or collects the names. The task's continuation
 * gives the slot back and sends the reply.
 */
#include "folvane/inputs/input_spot_colors.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "folv/color/spot_colors.hpp"
#include "folvane/inputs/spot_color_cache.hpp"
#include "folvane/runtime/worker_limits.hpp"

namespace folvane {

namespace core = folv::core;

std::expected<std::vector<std::string>, std::string> spot_colors_task(const core::Input& input, SpotColorCache& cache) {
  if (input.kind != core::InputKind::Pdf) return std::vector<std::string>();
  // Two tasks for equal content may both miss here and both collect; the later store then replaces
  // the earlier list.
  if (auto cached = cache.find(input.hash_hex)) return std::move(*cached);
  auto names = folv::color::collect_spot_colors(input.stored_path);
  if (!names) return std::unexpected(fmt::format("{}: {}", input.filename, names.error().message()));
  cache.store(input.hash_hex, *names);
  return std::move(*names);
}

void input_spot_colors(std::shared_ptr<AppState> state, Runtime& runtime, std::shared_ptr<SpotColorCache> cache,
                       const core::Ulid& job_id, const core::Ulid& input_id,
                       std::move_only_function<void(CommandResult)> reply) {
  auto job = state->jobs().get(job_id);
  if (!job) return reply(std::unexpected(job_not_found(job_id)));
  const auto found = std::ranges::find(job->inputs, input_id, &core::Input::id);
  if (found == job->inputs.end()) return reply(std::unexpected(input_not_found(input_id)));
  // The input is captured by copy, so the task needs nothing from the job; `runtime` is captured
  // by reference and must outlive the wait for a slot.
  state->worker_limits().acquire([&runtime, input = *found, cache = std::move(cache),
                                  reply = std::move(reply)](WorkerSlot slot) mutable {
    runtime
        .spawn_blocking("input_spot_colors", [input = std::move(input),
                                              cache = std::move(cache)] { return spot_colors_task(input, *cache); })
        .then([slot = std::move(slot), reply = std::move(reply)](auto outcome) mutable {
          { [[maybe_unused]] WorkerSlot released = std::move(slot); }
          // The outer error means the blocking task itself failed; the inner one, tested next, is
          // the text from `spot_colors_task`.
          if (!outcome) {
            return reply(
                std::unexpected(fmt::format("input_spot_colors blocking task failed: {}", outcome.error().message())));
          }
          if (!*outcome) return reply(std::unexpected(std::move(outcome->error())));
          reply(core::to_json_text(**outcome));
        });
  });
}

}  // namespace folvane
