#include "folvane/export_registry.hpp"

#include <fmt/format.h>

namespace folvane {

std::expected<CancelFlag, std::string> ExportRegistry::register_export(const folv::core::Ulid& id) {
  std::lock_guard lock(mutex_);
  auto [entry, inserted] = flags_.try_emplace(id);
  if (!inserted) return std::unexpected(fmt::format("Export {} is already registered", id.to_string()));
  entry->second = std::make_shared<std::atomic<bool>>(false);
  return entry->second;
}

void ExportRegistry::cancel(const folv::core::Ulid& id) {
  std::lock_guard lock(mutex_);
  if (auto found = flags_.find(id); found != flags_.end()) found->second->store(true);
}

void ExportRegistry::remove(const folv::core::Ulid& id) {
  std::lock_guard lock(mutex_);
  flags_.erase(id);
}

}  // namespace folvane
