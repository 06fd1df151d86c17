/*
 * Keeps a mutex-guarded map from input id to the path the input was added from, and joins it with
 * a list of inputs to give the origins of the SVG ones.
 */
#include "folvane/inputs/input_origins.hpp"

#include "folv/core/input.hpp"

namespace folvane {

namespace fs = std::filesystem;

void InputOrigins::record(const folv::core::Ulid& input_id, const fs::path& path) {
  // Computed before the lock is taken, so work on the path holds up no other thread.
  fs::path form = origin_form(path);
  const std::lock_guard lock(mutex_);
  origins_.insert_or_assign(input_id, std::move(form));
}

std::optional<fs::path> InputOrigins::find(const folv::core::Ulid& input_id) const {
  const std::lock_guard lock(mutex_);
  auto found = origins_.find(input_id);
  if (found == origins_.end()) return std::nullopt;
  return found->second;
}

SvgOrigins svg_origins(const InputOrigins& origins, const std::vector<folv::core::Input>& inputs) {
  SvgOrigins found;
  for (const folv::core::Input& input : inputs) {
    if (input.kind != folv::core::InputKind::Svg) continue;
    if (auto origin = origins.find(input.id)) found.insert_or_assign(input.stored_path, std::move(*origin));
  }
  return found;
}

}  // namespace folvane
