/*
 * Answers the page's small requests on the spot: most take what they need from the job store, the
 * worker limits or the renderer probe and return a JSON text or an error text. The reply structs
 * have their JSON keys set by Record specialisations, which must stand at global scope before the
 * first reply_value that serialises them; hence the namespace closes and reopens. Jobs are reached
 * by id through the state's store, and a missing one ends in the job_not_found text.
 */
#include "folvane/dispatch/inline_commands.hpp"

#include <algorithm>

#include "folv/core/barcode_symbology.hpp"
#include "folv/core/enum_names.hpp"
#include "folv/core/marks.hpp"
#include "folv/plan/folding_turn.hpp"
#include "folv/render/renderer_probe.hpp"
#include "folvane/commands/new_job.hpp"
#include "folvane/logging/log_targets.hpp"
#include "folvane/logging/logging.hpp"

namespace folvane {

struct RendererStatus {
  bool pdfium = false;
  bool available = false;
  std::optional<std::string> reason;
};

// `max` is the ceiling the page can offer and `current` the limit in force, so with eight
// processors and a limit of three the reply is {"max": 8, "current": 3}.
struct WorkerLimitsReply {
  std::uint32_t max = 0;
  std::uint32_t current = 0;
};

struct EnumChoices {
  std::string enumeration;
  std::vector<std::string> values;
};

}  // namespace folvane

template <>
struct folv::core::Record<folvane::WorkerLimitsReply> {
  static constexpr std::string_view name = "WorkerLimitsReply";
  static constexpr auto fields = rec::List{rec::required("max", &folvane::WorkerLimitsReply::max),
                                           rec::required("current", &folvane::WorkerLimitsReply::current)};
};

template <>
struct folv::core::Record<folvane::RendererStatus> {
  static constexpr std::string_view name = "RendererStatus";
  static constexpr auto fields = rec::List{rec::required("pdfium", &folvane::RendererStatus::pdfium),
                                           rec::required("available", &folvane::RendererStatus::available),
                                           rec::required("reason", &folvane::RendererStatus::reason)};
};

template <>
struct folv::core::Record<folvane::EnumChoices> {
  static constexpr std::string_view name = "EnumChoices";
  static constexpr auto fields = rec::List{rec::required("enumeration", &folvane::EnumChoices::enumeration),
                                           rec::required("values", &folvane::EnumChoices::values)};
};

namespace folvane {

namespace core = folv::core;

CommandResult ping() { return reply_value(std::string("pong")); }

CommandResult job_new(AppState& state) {
  const core::Ulid id = core::Ulid::generate();
  // Stored before the id is returned, so a job_get with the replied id finds the job.
  state.jobs().put(new_job(id));
  logger(kCommandsLogTarget)->info("job_new id={}", id.to_string());
  return reply_value(id);
}

CommandResult job_get(AppState& state, const core::Ulid& id) {
  const auto job = state.jobs().get(id);
  if (!job) return std::unexpected(job_not_found(id));
  return reply_value(*job);
}

CommandResult input_remove(AppState& state, const core::Ulid& id, const core::Ulid& input_id) {
  // The removal and the turn's settling happen in one edit of the stored job. The callback itself
  // cannot fail, so an error here comes from the edit, such as an unknown job id.
  auto removed = state.jobs().edit(id, job_not_found(id), [&](core::Job& job) -> std::expected<void, std::string> {
    std::erase_if(job.inputs, [&](const core::Input& input) { return input.id == input_id; });
    // After the erase, because it works on the job as the remaining inputs leave it; it runs also
    // when no input matched.
    folv::plan::settle_picked_turn(job);
    return {};
  });
  if (!removed) return std::unexpected(std::move(removed.error()));
  logger(kCommandsLogTarget)->info("input_remove input={}", input_id.to_string());
  return reply_null();
}

CommandResult worker_limits(const WorkerLimits& limits) {
  const auto current = limits.limits();
  if (!current) return std::unexpected(current.error());
  // The names cross over here: the reply's `max` is the processor count, while the limits' own
  // `max` is the limit in force.
  return reply_value(WorkerLimitsReply{.max = current->processors, .current = current->max});
}

CommandResult set_max_workers(WorkerLimits& limits, std::uint32_t n) {
  if (auto set = limits.set_max(n); !set) return std::unexpected(std::move(set.error()));
  return reply_null();
}

namespace {

template <class E>
EnumChoices choices_of() {
  return {std::string(folv::core::Enum<E>::name), folv::core::plain_value_names<E>()};
}

}  // namespace

CommandResult job_choices() {
  // Built once, on the first call, and serialised anew for each reply.
  static const std::vector<EnumChoices> all = {
      choices_of<core::BarcodeSymbology>(),       choices_of<core::MarkLineStyle>(),
      choices_of<core::MarkColor>(),              choices_of<core::SheetEdge>(),
      choices_of<core::detail::ColorBarPresetName>(), choices_of<core::ManualMarkOrientation>(),
      choices_of<core::SlugField>()};
  return reply_value(all);
}

CommandResult renderer_status() {
  const auto& renderer = folv::render::renderer_state();
  RendererStatus status{.pdfium = renderer.is_ready(), .available = renderer.is_ready()};
  // Set only when the renderer is not ready; otherwise `reason` stays empty.
  if (!renderer.is_ready()) status.reason = renderer.reason();
  return reply_value(status);
}

CommandResult pdfium_diagnostics() {
  (void)folv::render::renderer_state();
  // Read after renderer_state() has run the probe, so that a first call here has a report to find;
  // the fallback text covers a report that is still absent.
  const auto report = folv::render::pdfium_report();
  return reply_value(report ? std::string(*report)
                            : std::string("pdfium diagnostics unavailable (renderer not initialised)"));
}

CommandResult update_supported() { return reply_value(true); }

}  // namespace folvane
