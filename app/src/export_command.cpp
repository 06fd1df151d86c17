#include "folvane/export_command.hpp"

#include <fmt/format.h>

#include "folvane/logging.hpp"

namespace folvane {

namespace core = folv::core;

namespace {

constexpr const char* kTarget = "folvane_lib::commands";

}  // namespace

std::string_view event_name(const ExportEvent& event) {
  static constexpr std::string_view kNames[] = {"folv:progress", "folv:sheet_ready", "folv:done", "folv:error",
                                                "folv:cancelled"};
  return kNames[event.index()];
}

void emit_export_event(EventEmitter& events, const ExportEvent& event) {
  const std::string_view name = event_name(event);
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

void watch_export(std::shared_ptr<ExportRegistry> registry, std::shared_ptr<EventEmitter> events,
                  const core::Ulid& export_id, JoinHandle<void> worker) {
  std::move(worker).then([registry = std::move(registry), events = std::move(events), export_id](TaskOutcome<void> outcome) {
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

CommandResult job_cancel(AppState& state, const core::Ulid& export_id) {
  state.exports()->cancel(export_id);
  logger(kTarget)->info("job_cancel export={}", export_id.to_string());
  return reply_null();
}

}  // namespace folvane
