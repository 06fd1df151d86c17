#include "folvane/commands/job_patch.hpp"

#include <string>

#include <fmt/format.h>

#include "folv/plan/folding_turn.hpp"
#include "folvane/logging/logging.hpp"

namespace folvane {

namespace core = folv::core;

CommandResult job_set(AppState& state, const core::Ulid& id, const core::JobPatch& patch) {
  auto changed = state.jobs().edit(id, job_not_found(id), [&](core::Job& job) -> std::expected<void, std::string> {
    const auto patch_value = core::parse_json(patch.merge_patch_json, core::RepeatedKeys::Refuse);
    if (!patch_value) return std::unexpected(fmt::format("Invalid patch JSON: {}", patch_value.error().message()));
    auto value = core::parse_json(core::to_json_text(job));
    if (!value) return std::unexpected(fmt::format("Cannot serialise job: {}", value.error().message()));
    json_merge_patch(*value, *patch_value, "");
    auto patched = core::read_json<core::Job>(*value);
    if (!patched) return std::unexpected(fmt::format("Cannot deserialise patched job: {}", patched.error().message()));
    if (patched->id != job.id) {
      return std::unexpected(
          fmt::format("A patch cannot change the id of job {} (to {})", job.id.to_string(), patched->id.to_string()));
    }
    // Sides the patch sets are the operator's, unless it says who picked them (as Undo does).
    const bool sets_sides = patch_value->contains("duplex");
    if (sets_sides && !patch_value->contains("duplex_picked")) patched->duplex_picked = false;
    // Folded sheets are printed on both sides: a patch that makes a one-sided job fold its
    // sheets, and does not set the sides itself, has the turn picked for it.
    if (folv::plan::folds_sheets(*patched) && !folv::plan::folds_sheets(job) && !patched->duplex && !sets_sides)
      patched->duplex_picked = true;
    folv::plan::settle_picked_turn(*patched);
    job = std::move(*patched);
    return {};
  });
  if (!changed) return std::unexpected(std::move(changed.error()));
  logger("folvane_lib::commands")->debug("job_set id={}", id.to_string());
  return reply_value(*changed);
}

}  // namespace folvane
