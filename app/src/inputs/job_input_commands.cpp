/*
 * Attaches input files to a job and answers page questions about inputs already stored. Adding
 * runs the ingest first and touches the job only with its result, so a failed ingest leaves the
 * job unchanged. The page queries get an input id alone, so they search the jobs for its stored
 * path and hand that path to the reply helpers.
 */
#include "folvane/inputs/job_input_commands.hpp"

#include <optional>

#include "folv/core/input.hpp"
#include "folvane/logging/logging.hpp"

namespace folvane {

namespace core = folv::core;

namespace {

constexpr const char* kTarget = "folvane_lib::commands";

// The stored path of the first stored input with the id, in whichever job holds it.
std::optional<std::string> find_stored_path(AppState& state, const core::Ulid& input_id) {
  std::optional<std::string> path;
  // The predicate copies the path out as a side effect; with no match the optional stays empty,
  // which the callers turn into input_not_found.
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

CommandResult page_reply(std::expected<core::Json, std::string> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  return core::write_json(*reply);
}

}  // namespace

CommandResult input_add(AppState& state, Runtime& runtime, const core::Ulid& id, const std::string& path,
                        const IngestFn& ingest) {
  auto input = input_add_ingest(runtime, path, ingest);
  if (!input) return std::unexpected(std::move(input.error()));
  // The job gets a copy because the log line and the reply below still read the input.
  if (!state.jobs().modify(id, [&](core::Job& job) { job.inputs.push_back(*input); })) {
    return std::unexpected(job_not_found(id));
  }
  logger(kTarget)->info("input_add input={} hash={} pages={}", input->id.to_string(), input->hash_hex, input->pages);
  // Braced initialisers are evaluated in order, so the id is read before the input is moved from.
  return reply_value(core::InputAddReply{.input_id = input->id, .input = std::move(*input)});
}

CommandResult input_add_batch(AppState& state, Runtime& runtime, const core::Ulid& id,
                              const std::vector<std::string>& paths, const IngestFn& ingest) {
  core::InputAddBatchReply reply = input_add_batch_ingest(runtime, paths, state.worker_limits().max(), ingest);
  // When nothing was ingested the job is not looked up, so an empty or wholly failed batch still
  // returns its reply, even for an unknown id.
  if (!reply.added.empty()) {
    const bool stored = state.jobs().modify(id, [&](core::Job& job) {
      job.inputs.insert(job.inputs.end(), reply.added.begin(), reply.added.end());
    });
    if (!stored) return std::unexpected(job_not_found(id));
  }
  logger(kTarget)->info("input_add_batch added={} failed={}", reply.added.size(), reply.failed.size());
  return reply_value(reply);
}

CommandResult input_page_size(AppState& state, Runtime& runtime, const core::Ulid& input_id, std::uint32_t page) {
  const auto path = find_stored_path(state, input_id);
  if (!path) return std::unexpected(input_not_found(input_id));
  return page_reply(input_page_size_reply(runtime, *path, page));
}

CommandResult input_page_boxes(AppState& state, Runtime& runtime, const core::Ulid& input_id, std::uint32_t page) {
  const auto path = find_stored_path(state, input_id);
  if (!path) return std::unexpected(input_not_found(input_id));
  return page_reply(input_page_boxes_reply(runtime, *path, page));
}

}  // namespace folvane
