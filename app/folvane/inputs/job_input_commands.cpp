/*
 * Runs the file work through the ingest and page functions and ties their results to the job
 * store. When adding, the ingest function is wrapped so that each success records its origin; the
 * completion callback then appends the inputs to the job and replies. The page commands first
 * search the jobs for the input's stored path, then hand it on with a callback that turns the page
 * into JSON.
 */
#include "folvane/inputs/job_input_commands.hpp"

#include <optional>

#include "folv/core/input.hpp"
#include "folv/plan/first_file_scale.hpp"
#include "folv/plan/folding_turn.hpp"
#include "folvane/inputs/input_origins.hpp"
#include "folvane/logging/log_targets.hpp"
#include "folvane/logging/logging.hpp"
#include "folvane/runtime/worker_limits.hpp"

namespace folvane {

namespace core = folv::core;

namespace {

// The stored path of the first stored input with the id, in whichever job holds it.
std::optional<std::string> find_stored_path(AppState& state, const core::Ulid& input_id) {
  std::optional<std::string> path;
  // The predicate copies the path out as it matches, so the search's own result is not used.
  state.jobs().find_if([&](const core::Job& job) {
    for (const auto& input : job.inputs) {
      if (input.id == input_id) {
        path = input.stored_path;
        return true;
      }
    }
    return false;
  });
  return path;
}

// `ingest` that records where each input it adds came from.
IngestFn recording_origins(std::shared_ptr<AppState> state, IngestFn ingest) {
  return [state = std::move(state), ingest = std::move(ingest)](const std::string& path) {
    IngestOutcome input = ingest(path);
    // Recorded as soon as the ingest succeeds and before the job is edited, so the origin stays
    // even when the job turns out to be unknown.
    if (input) state->input_origins().record(input->id, path);
    return input;
  };
}

// Appends `added` to the job's inputs; a job without cells takes its Cell scale from its
// first file, and a turn picked for its folded sheets follows the plan the new pages make.
// False when no job has the id.
bool append_inputs(AppState& state, const core::Ulid& id, const std::vector<core::Input>& added) {
  auto appended = state.jobs().edit(id, false, [&](core::Job& job) -> std::expected<void, bool> {
    // The index of the first added input, so it has to be read before the insert: with 2 inputs
    // stored and 3 added it is 2, while the size becomes 5.
    const std::size_t before = job.inputs.size();
    job.inputs.insert(job.inputs.end(), added.begin(), added.end());
    folv::plan::settle_first_file_scale(job, before);
    folv::plan::settle_picked_turn(job);
    return {};
  });
  return appended.has_value();
}

// Hands a page reply to `reply` as JSON text.
Done<PageReply> page_reply(ReplyFn reply) {
  return [reply = std::move(reply)](PageReply page) mutable {
    if (!page) return reply(std::unexpected(std::move(page.error())));
    reply(core::write_json(*page));
  };
}

}  // namespace

void input_add(std::shared_ptr<AppState> state, Runtime& runtime, const core::Ulid& id, std::string path, ReplyFn reply,
               IngestFn ingest) {
  // `state` is passed as a copy here, because the completion callback below takes the original by
  // move.
  IngestFn recording = recording_origins(state, std::move(ingest));
  input_add_ingest(runtime, std::move(path), std::move(recording),
                   [state = std::move(state), id, reply = std::move(reply)](IngestOutcome input) mutable {
                     if (!input) return reply(std::unexpected(std::move(input.error())));
                     if (!append_inputs(*state, id, {*input})) {
                       return reply(std::unexpected(job_not_found(id)));
                     }
                     // Logged before the reply is built, since that moves the input away.
                     logger(kCommandsLogTarget)->info("input_add input={} hash={} pages={}", input->id.to_string(),
                                           input->hash_hex, input->pages);
                     // Designated fields are initialised in the order written, so the id is copied
                     // before the input is moved from.
                     reply(reply_value(core::InputAddReply{.input_id = input->id, .input = std::move(*input)}));
                   });
}

void input_add_batch(std::shared_ptr<AppState> state, Runtime& runtime, const core::Ulid& id,
                     std::vector<std::string> paths, ReplyFn reply, IngestFn ingest) {
  // Read once, so a later change of the worker maximum does not affect a batch already started.
  const std::size_t max_in_flight = state->worker_limits().max();
  IngestFn recording = recording_origins(state, std::move(ingest));
  input_add_batch_ingest(
      runtime, std::move(paths), max_in_flight, std::move(recording),
      [state = std::move(state), id, reply = std::move(reply)](core::InputAddBatchReply added) mutable {
        // With nothing ingested the job is not looked up, so an unknown job id still gets the
        // ordinary reply with its list of failures.
        if (!added.added.empty()) {
          if (!append_inputs(*state, id, added.added)) return reply(std::unexpected(job_not_found(id)));
        }
        logger(kCommandsLogTarget)->info("input_add_batch added={} failed={}", added.added.size(), added.failed.size());
        reply(reply_value(added));
      });
}

void input_page_size(AppState& state, Runtime& runtime, const core::Ulid& input_id, std::uint32_t page, ReplyFn reply) {
  auto path = find_stored_path(state, input_id);
  if (!path) return reply(std::unexpected(input_not_found(input_id)));
  input_page_size_reply(runtime, std::move(*path), page, page_reply(std::move(reply)));
}

void input_page_boxes(AppState& state, Runtime& runtime, const core::Ulid& input_id, std::uint32_t page,
                      ReplyFn reply) {
  auto path = find_stored_path(state, input_id);
  if (!path) return reply(std::unexpected(input_not_found(input_id)));
  input_page_boxes_reply(runtime, std::move(*path), page, page_reply(std::move(reply)));
}

}  // namespace folvane
