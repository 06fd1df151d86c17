// Editing a job by a JSON merge patch (RFC 7396) on its JSON form, with a few places
// whose values a patch replaces whole instead of merging into them.
#pragma once

#include <string_view>

#include "folv/core/job.hpp"
#include "folv/core/json.hpp"
#include "folvane/commands/app_state.hpp"
#include "folvane/commands/commands.hpp"

namespace folvane {

// Merges `patch` into `target`, whose place in the job's JSON form is `path` (keys from
// the root joined with "."; empty for the root). A null member removes its key; an
// object merges key by key, except at the places replaced whole (the binding, the
// imposition kind, the data-merge source and placeholder syntax, and the colours of the
// masters' marks), where it replaces the value with its nulls kept; anything else
// replaces the value.
void json_merge_patch(folv::core::Json& target, const folv::core::Json& patch, std::string_view path);

// job_set: patches the stored job and replies the changed job. A patch that would change
// the job's id is refused and nothing is stored.
CommandResult job_set(AppState& state, const folv::core::Ulid& id, const folv::core::JobPatch& patch);

}  // namespace folvane
