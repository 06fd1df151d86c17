#include "folvane/commands/job_patch.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "folv/core/record_fields.hpp"
#include "folv/plan/folding_turn.hpp"
#include "folvane/logging/logging.hpp"

namespace folvane {

namespace core = folv::core;

namespace {

// Applies a merge patch to the members of the job that it names, each written out alone,
// patched and read back, as patching the job's whole JSON form and reading it again
// would: an edit costs what it changes, not the whole job, whose inputs may list a
// million page sizes.
std::expected<void, core::ReadError> apply_merge_patch(core::Job& job, const core::Json& patch) {
  if (!patch.is_object()) {
    // A patch that is no object replaces the job whole.
    auto whole = core::read_json<core::Job>(patch);
    if (!whole) return std::unexpected(std::move(whole.error()));
    job = std::move(*whole);
    return {};
  }
  const auto whole_paths = replaced_whole_paths();
  for (const auto& [key, value] : patch.items()) {
    if (value.is_null()) {
      if (auto cleared = core::clear_field(job, key); !cleared) return cleared;
      continue;
    }
    if (!value.is_object() || std::ranges::find(whole_paths, key) != whole_paths.end()) {
      if (auto read = core::read_field(job, key, value); !read) return read;
      continue;
    }
    auto member = core::field_value(job, key);
    if (!member) continue;
    json_merge_patch(*member, value, key);
    if (auto read = core::read_field(job, key, *member); !read) return read;
  }
  return {};
}

}  // namespace

CommandResult job_set(AppState& state, const core::Ulid& id, const core::JobPatch& patch) {
  auto changed = state.jobs().edit(id, job_not_found(id), [&](core::Job& job) -> std::expected<void, std::string> {
    const auto patch_value = core::parse_json(patch.merge_patch_json, core::RepeatedKeys::Refuse);
    if (!patch_value) return std::unexpected(fmt::format("Invalid patch JSON: {}", patch_value.error().message()));
    const core::Ulid before_id = job.id;
    const bool folded = folv::plan::folds_sheets(job);
    if (auto patched = apply_merge_patch(job, *patch_value); !patched) {
      return std::unexpected(fmt::format("Cannot deserialise patched job: {}", patched.error().message()));
    }
    if (job.id != before_id) {
      return std::unexpected(
          fmt::format("A patch cannot change the id of job {} (to {})", before_id.to_string(), job.id.to_string()));
    }
    // Sides the patch sets are the operator's, unless it says who picked them (as Undo does).
    const bool sets_sides = patch_value->contains("duplex");
    if (sets_sides && !patch_value->contains("duplex_picked")) job.duplex_picked = false;
    // Folded sheets are printed on both sides: a patch that makes a one-sided job fold its
    // sheets, and does not set the sides itself, has the turn picked for it.
    if (folv::plan::folds_sheets(job) && !folded && !job.duplex && !sets_sides) job.duplex_picked = true;
    folv::plan::settle_picked_turn(job);
    return {};
  });
  if (!changed) return std::unexpected(std::move(changed.error()));
  logger("folvane_lib::commands")->debug("job_set id={}", id.to_string());
  return reply_value(*changed);
}

}  // namespace folvane
