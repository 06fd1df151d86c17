// vdp_attach_source: sets the data source of a job's data-merge settings, creating the
// settings when the job has none. The source is stored as it arrived; its file is read
// only when the data is loaded.
#pragma once

#include "folv/core/id.hpp"
#include "folv/core/vdp_source.hpp"
#include "folvane/commands/app_state.hpp"
#include "folvane/commands/commands.hpp"

namespace folvane {

// Replies null; "Job not found: {}".
CommandResult vdp_attach_source(AppState& state, const folv::core::Ulid& id, folv::core::VdpSource source);

}  // namespace folvane
