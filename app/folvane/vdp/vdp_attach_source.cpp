/*
 * Checks the new source's path, then changes the job that the store returned and puts it back
 * whole. Each failure returns before the put, so the stored job then stays as it was.
 */
#include "folvane/vdp/vdp_attach_source.hpp"

#include <variant>

#include "folv/core/log.hpp"
#include "folvane/files/command_path.hpp"

namespace folvane {

namespace core = folv::core;

CommandResult vdp_attach_source(AppState& state, const core::Ulid& id, core::VdpSource source) {
  const std::string& path = std::visit([](const auto& kind) -> const std::string& { return kind.stored_path; }, source);
  // `path` refers into `source`, so it has to be used before the source is moved into the
  // settings.
  if (auto checked = check_command_path(path); !checked) return std::unexpected(checked.error().message());
  auto job = state.jobs().get(id);
  if (!job) return std::unexpected(job_not_found(id));
  // New settings have no fields, counters or barcodes and the AtAt placeholders.
  if (!job->vdp) job->vdp.emplace();
  job->vdp->source = std::move(source);
  state.jobs().put(std::move(*job));
  core::logger("folvane_lib::commands")->info("vdp_attach_source job={}", id.to_string());
  return reply_null();
}

}  // namespace folvane
