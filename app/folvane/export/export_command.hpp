// The entry and the exit of every export: `job_export` checks what can be checked at
// once, registers the export and starts its worker on the blocking pool; the worker
// reports through the export's events, and the watcher makes sure every registered
// export ends with exactly one final event and leaves the registry. `job_cancel` raises
// an export's cancel flag.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "folv/core/color_enums.hpp"
#include "folv/core/id.hpp"
#include "folv/core/record.hpp"
#include "folv/core/replies.hpp"
#include "folvane/commands/app_state.hpp"
#include "folvane/commands/commands.hpp"
#include "folvane/commands/event_emitter.hpp"
#include "folvane/export/export_registry.hpp"
#include "folvane/export/progress.hpp"
#include "folvane/printer_profiles/printer_profiles_state.hpp"
#include "folvane/runtime/runtime.hpp"

namespace folvane {

// The `opts` argument of job_export.
struct ExportOpts {
  std::string output_path;
  // Replaces the job's flavour for this export.
  folv::core::PdfFlavour flavour = folv::core::PdfFlavour::Pdf17;
  bool prepend_signature_overview = false;
  bool duplicate_first_sheet_full_marks = false;
};

// The messages of one export to the page, each under its event name.
namespace export_event {
struct Progress {
  folv::core::Ulid export_id;
  float percent = 0;
  std::uint32_t current_sheet = 0;
  std::uint32_t total_sheets = 0;
};
struct SheetReady {
  folv::core::Ulid export_id;
  std::uint32_t sheet = 0;
  folv::core::Side side = folv::core::Side::Front;
};
struct Done {
  folv::core::Ulid export_id;
  std::string output_path;
  std::optional<std::string> cover_path;
  std::optional<double> spine_mm;
};
struct Error {
  folv::core::Ulid export_id;
  std::string message;
  std::string code;
};
struct Cancelled {
  folv::core::Ulid export_id;
};
}  // namespace export_event

using ExportEvent = std::variant<export_event::Progress, export_event::SheetReady, export_event::Done,
                                 export_event::Error, export_event::Cancelled>;

// "folv:progress", "folv:sheet_ready", "folv:done", "folv:error", "folv:cancelled".
std::string_view event_name(const ExportEvent& event);

// Sends the event's payload under its name; a failure is logged and dropped.
void emit_export_event(EventEmitter& events, const ExportEvent& event);

// The progress sink of one export: its events, and its cancel flag.
class ExportProgress final : public ProgressSink {
 public:
  ExportProgress(folv::core::Ulid export_id, std::shared_ptr<EventEmitter> events, CancelFlag cancel)
      : export_id_(export_id), events_(std::move(events)), cancel_(std::move(cancel)) {}

  bool is_cancelled() const override;
  void progress(float percent, std::uint32_t current, std::uint32_t total) override;
  void sheet_ready(std::uint32_t sheet, folv::core::Side side) override;

 private:
  folv::core::Ulid export_id_;
  std::shared_ptr<EventEmitter> events_;
  CancelFlag cancel_;
};

// Once `worker` has ended: removes the export from the registry and, when the worker
// panicked or was cancelled by the runtime, sends the final Error itself
// ("export_panic", "export_aborted"). Waits on no thread.
void watch_export(std::shared_ptr<ExportRegistry> registry, std::shared_ptr<EventEmitter> events,
                  const folv::core::Ulid& export_id, JoinHandle<void> worker);

// job_export: null once the export runs, or the error that kept it from starting.
// The duplex shift comes from the job's printer profile, resolved before anything starts.
// A file already at the output path is replaced only when this job claimed it before or
// the operator chose it in the save dialog since (OutputClaims).
CommandResult job_export(AppState& state, PrinterProfilesState& profiles, const std::shared_ptr<EventEmitter>& events,
                         Runtime& runtime, const folv::core::Ulid& id, const ExportOpts& opts,
                         const folv::core::Ulid& export_id);

// job_cancel: null, whether or not the export is registered.
CommandResult job_cancel(AppState& state, const folv::core::Ulid& export_id);

}  // namespace folvane

namespace folv::core {

template <>
struct Record<folvane::ExportOpts> {
  static constexpr std::string_view name = "ExportOpts";
  static constexpr auto fields = rec::List{
      rec::required("output_path", &folvane::ExportOpts::output_path),
      rec::required("flavour", &folvane::ExportOpts::flavour),
      rec::defaulted("prepend_signature_overview", &folvane::ExportOpts::prepend_signature_overview),
      rec::defaulted("duplicate_first_sheet_full_marks", &folvane::ExportOpts::duplicate_first_sheet_full_marks)};
};

template <>
struct Record<folvane::export_event::Progress> {
  static constexpr std::string_view name = "Progress";
  static constexpr auto fields =
      rec::List{rec::required("export", &folvane::export_event::Progress::export_id),
                rec::required("percent", &folvane::export_event::Progress::percent),
                rec::required("current_sheet", &folvane::export_event::Progress::current_sheet),
                rec::required("total_sheets", &folvane::export_event::Progress::total_sheets)};
};

template <>
struct Record<folvane::export_event::SheetReady> {
  static constexpr std::string_view name = "SheetReady";
  static constexpr auto fields = rec::List{rec::required("export", &folvane::export_event::SheetReady::export_id),
                                           rec::required("sheet", &folvane::export_event::SheetReady::sheet),
                                           rec::required("side", &folvane::export_event::SheetReady::side)};
};

template <>
struct Record<folvane::export_event::Done> {
  static constexpr std::string_view name = "Done";
  static constexpr auto fields = rec::List{rec::required("export", &folvane::export_event::Done::export_id),
                                           rec::required("output_path", &folvane::export_event::Done::output_path),
                                           rec::required("cover_path", &folvane::export_event::Done::cover_path),
                                           rec::required("spine_mm", &folvane::export_event::Done::spine_mm)};
};

template <>
struct Record<folvane::export_event::Error> {
  static constexpr std::string_view name = "Error";
  static constexpr auto fields = rec::List{rec::required("export", &folvane::export_event::Error::export_id),
                                           rec::required("message", &folvane::export_event::Error::message),
                                           rec::required("code", &folvane::export_event::Error::code)};
};

template <>
struct Record<folvane::export_event::Cancelled> {
  static constexpr std::string_view name = "Cancelled";
  static constexpr auto fields = rec::List{rec::required("export_id", &folvane::export_event::Cancelled::export_id)};
};

}  // namespace folv::core
