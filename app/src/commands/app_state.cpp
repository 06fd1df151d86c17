#include "folvane/commands/app_state.hpp"

namespace folvane {

std::expected<std::shared_ptr<AppState>, std::string> AppState::create(ProcessorCount processors) {
  auto limits = WorkerLimits::create(std::move(processors));
  if (!limits) return std::unexpected(std::move(limits.error()));
  return std::shared_ptr<AppState>(new AppState(std::move(*limits)));
}

std::optional<std::string> AppState::required_update() const {
  std::lock_guard lock(update_mutex_);
  return required_update_;
}

void AppState::set_required_update(std::optional<std::string> version) {
  std::lock_guard lock(update_mutex_);
  required_update_ = std::move(version);
}

}  // namespace folvane
