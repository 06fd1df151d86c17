/*
 * Guards the required update version with one mutex; readers get a copy, so no reference to it
 * leaves the lock.
 */
#include "folvane/commands/app_state.hpp"

namespace folvane {

std::optional<std::string> AppState::required_update() const {
  std::lock_guard lock(update_mutex_);
  return required_update_;
}

void AppState::set_required_update(std::optional<std::string> version) {
  std::lock_guard lock(update_mutex_);
  required_update_ = std::move(version);
}

}  // namespace folvane
