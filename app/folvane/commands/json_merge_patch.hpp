// A JSON merge patch (RFC 7396) on a job's JSON form, with a few places whose values a
// patch replaces whole instead of merging into them.
#pragma once

#include <span>
#include <string_view>

#include "folv/core/json.hpp"

namespace folvane {

// Merges `patch` into `target`, whose place in the job's JSON form is `path` (keys from
// the root joined with "."; empty for the root). A null member removes its key; an
// object merges key by key, except at the places replaced whole (the binding, the
// imposition kind, the data-merge source and placeholder syntax, and the colours of the
// masters' marks), where it replaces the value with its nulls kept; anything else
// replaces the value.
void json_merge_patch(folv::core::Json& target, const folv::core::Json& patch, std::string_view path);

// The places replaced whole, as paths of keys joined with ".".
std::span<const std::string_view> replaced_whole_paths();

}  // namespace folvane
