/*
 * Turns a request for an export into a running worker and the worker's outcome into events for the
 * page. job_export refuses what it can, registers the export and passes the request to
 * export_worker on the blocking pool. ExportProgress links the two sides: run_export reports
 * through it and reads the cancel flag that job_cancel raises through the registry. When
 * run_export returns, the worker sends the final event itself; watch_export then removes the
 * registry entry, and speaks up only for a worker that ended without returning.
 */
#include "folvane/export/export_command.hpp"

#include <fmt/format.h>

#include "folvane/export/export_registry.hpp"
#include "folvane/export/output_path.hpp"
#include "folvane/export/pipeline.hpp"
#include "folvane/export/run_export.hpp"
#include "folvane/files/path_text.hpp"
#include "folvane/inputs/cache_dirs.hpp"
#include "folvane/inputs/input_origins.hpp"
#include "folvane/logging/logging.hpp"
#include "folvane/printer_profiles/printer_profile_resolution.hpp"
#include "folvane/runtime/worker_limits.hpp"

namespace folvane {

namespace core = folv::core;

namespace {

constexpr const char* kTarget = "folvane_lib::commands";

// Runs the export to its end and sends its one final event: Done, Cancelled or Error. A failure of
// run_export is reported here and the function still returns normally, so the watcher sees a good
// outcome and adds no second final event.
void export_worker(ExportRequest request, core::Ulid export_id, std::shared_ptr<EventEmitter> events,
                   CancelFlag cancel) {
  ExportProgress sink(export_id, events, std::move(cancel));
  std::string output = path_text(request.output_path);
  auto outcome = run_export(sink, export_id, request);
  if (outcome) {
    logger(kTarget)->info("export done export={} output={}", export_id.to_string(), output);
    // The log line above must stay first, because this moves `output` away.
    emit_export_event(*events, export_event::Done{
                                   .export_id = export_id,
                                   .output_path = std::move(output),
                                   .cover_path = outcome->cover_path.transform(path_text),
                                   .spine_mm = outcome->spine_mm,
                               });
  } else if (outcome.error().code() == PipelineCode::Cancelled) {
    // The cancelled event carries no text: what the cancel left behind goes to the log.
    if (outcome.error() == PipelineError::cancelled()) {
      logger(kTarget)->info("export cancelled export={}", export_id.to_string());
    } else {
      logger(kTarget)->warn("export cancelled export={}: {}", export_id.to_string(), outcome.error().message());
    }
    emit_export_event(*events, export_event::Cancelled{export_id});
  } else {
    emit_export_event(*events, export_event::Error{.export_id = export_id,
                                                   .message = outcome.error().message(),
                                                   .code = std::string(outcome.error().code_text())});
  }
}

}  // namespace

std::string_view event_name(const ExportEvent& event) {
  // Indexed by the position of the event's type in the ExportEvent variant: Done is the third
  // alternative, so index 2 gives "folv:done". A new alternative needs its name at the same
  // position here.
  static constexpr std::string_view kNames[] = {"folv:progress", "folv:sheet_ready", "folv:done", "folv:error",
                                                "folv:cancelled"};
  return kNames[event.index()];
}

void emit_export_event(EventEmitter& events, const ExportEvent& event) {
  const std::string_view name = event_name(event);
  // The one generic lambda serves each alternative through its Record specialization, so an event
  // type without one can't be sent. `name` views a static literal and is still good for the error
  // log after the payload has been moved.
  std::string payload = std::visit([](const auto& e) { return core::to_json_text(e); }, event);
  if (auto sent = events.emit(name, std::move(payload)); !sent) {
    logger(kTarget)->error("failed to emit {}: {}", name, sent.error());
  }
}

bool ExportProgress::is_cancelled() const { return cancel_->load(std::memory_order_acquire); }

void ExportProgress::progress(float percent, std::uint32_t current, std::uint32_t total) {
  emit_export_event(*events_, export_event::Progress{export_id_, percent, current, total});
}

void ExportProgress::sheet_ready(std::uint32_t sheet, core::Side side) {
  emit_export_event(*events_, export_event::SheetReady{export_id_, sheet, side});
}

// The continuation holds the registry and the emitter by shared pointer and the id by copy, since
// it runs after this function's arguments may be gone.
void watch_export(std::shared_ptr<ExportRegistry> registry, std::shared_ptr<EventEmitter> events,
                  const core::Ulid& export_id, JoinHandle<void> worker) {
  std::move(worker).then(
      [registry = std::move(registry), events = std::move(events), export_id](TaskOutcome<void> outcome) {
        // Done for every outcome, before any Error is sent: an entry left behind would keep
        // wait_until_empty waiting until its timeout.
        registry->remove(export_id);
        if (outcome) return;
        const JoinError& failure = outcome.error();
        std::string message;
        std::string code;
        if (failure.is_panic()) {
          message = failure.panic_text().value_or("export worker panicked with a non-string payload");
          code = "export_panic";
        } else {
          message = failure.message();
          code = "export_aborted";
        }
        logger(kTarget)->error("{} export={} code={}", message, export_id.to_string(), code);
        emit_export_event(*events, export_event::Error{.export_id = export_id, .message = message, .code = code});
      });
}

CommandResult job_export(AppState& state, PrinterProfilesState& profiles, const std::shared_ptr<EventEmitter>& events,
                         Runtime& runtime, const core::Ulid& id, const ExportOpts& opts, const core::Ulid& export_id) {
  if (auto version = state.required_update()) {
    return std::unexpected(
        fmt::format("update_required: version {} is a required update. Install it to export.", *version));
  }
  // The refusals from here on run before registration, so each can simply return its message with
  // nothing to undo.
  auto job = state.jobs().get(id);
  if (!job) return std::unexpected(job_not_found(id));
  job->color.flavour = opts.flavour;
  auto shift = resolve_printer_profile(job->printer_profile, profiles);
  if (!shift) return std::unexpected(std::move(shift.error()));
  auto output = validate_output_path(opts.output_path);
  if (!output) return std::unexpected(output.error().message());
  std::vector<GuardedInput> inputs;
  for (const core::Input& input : job->inputs) {
    inputs.push_back(GuardedInput{.stored = input.stored_path,
                                  .name = input.filename,
                                  .hash_hex = input.hash_hex,
                                  .origin = state.input_origins().find(input.id)});
  }
  // Checked ahead of the claim below, so that a path that would overwrite an input is refused
  // before this job can claim it.
  if (auto apart = refuse_input_overwrite(*output, inputs, cache_folders()); !apart) {
    return std::unexpected(apart.error().message());
  }
  // Another job's file, or one the page still held from before, is replaced only once the
  // operator has chosen it in the save dialog, which asks first.
  if (!state.output_claims().claim(id, *output)) {
    return std::unexpected(OutputPathError(OutputPathError::Kind::NotChosen, path_text(*output)).message());
  }

  logger(kTarget)->info("job_export started export={} job={} output={} prepend_overview={} duplicate_first={}",
                        export_id.to_string(), id.to_string(), path_text(*output), opts.prepend_signature_overview,
                        opts.duplicate_first_sheet_full_marks);
  // Comes after the last refusal of the request: once registered, the entry is removed only by the
  // watcher, so a return added between here and watch_export would leave the id registered. A
  // duplicate id fails here and leaves the running export's flag alone.
  auto cancel = state.exports()->register_export(export_id);
  if (!cancel) return std::unexpected(std::move(cancel.error()));

  // Must be built before the request below, which moves `job` and its inputs away.
  SvgOrigins origins = svg_origins(state.input_origins(), job->inputs);
  ExportRequest request{
      .job = std::move(*job),
      .output_path = std::move(*output),
      .duplex_shift = *shift,
      .prepend_signature_overview = opts.prepend_signature_overview,
      .duplicate_first_sheet_full_marks = opts.duplicate_first_sheet_full_marks,
      .workers = state.worker_limits().max(),
      .svg_origins = std::move(origins),
  };
  // The lambda is mutable because it moves the request and the flag on to the worker, so it can
  // run only once. `events` is copied, as the watcher needs it too.
  auto worker = runtime.spawn_blocking(
      "job_export", [request = std::move(request), export_id, events, cancel = std::move(*cancel)]() mutable {
        export_worker(std::move(request), export_id, events, std::move(cancel));
      });
  watch_export(state.exports(), events, export_id, std::move(worker));
  return reply_null();
}

CommandResult job_cancel(AppState& state, const core::Ulid& export_id) {
  // Only raises the flag. The worker sends Cancelled once it has stopped, and an export that
  // finishes first still ends with its own outcome.
  state.exports()->cancel(export_id);
  logger(kTarget)->info("job_cancel export={}", export_id.to_string());
  return reply_null();
}

}  // namespace folvane
