#include "folvane/vdp/vdp_attach_source.hpp"

#include "folv/core/log.hpp"

namespace folvane {

namespace core = folv::core;

CommandResult vdp_attach_source(AppState& state, const core::Ulid& id, core::VdpSource source) {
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
