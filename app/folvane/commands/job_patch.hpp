// The job_set command: editing a stored job by a JSON merge patch.
#pragma once

#include "folv/core/id.hpp"
#include "folv/core/job_fwd.hpp"
#include "folvane/commands/app_state.hpp"
#include "folvane/commands/commands.hpp"
#include "folvane/commands/json_merge_patch.hpp"

namespace folvane {

// job_set: patches the stored job and replies the changed job. A patch that would change
// the job's id is refused and nothing is stored. A patch that makes a one-sided job fold its
// sheets (a booklet, signatures) without setting its sides has the turn picked for it; a
// picked turn follows the orientation the patched job's plan ends with, and sides the patch
// sets are the operator's unless it sets `duplex_picked` too.
CommandResult job_set(AppState& state, const folv::core::Ulid& id, const folv::core::JobPatch& patch);

}  // namespace folvane
