/*
 * Keeps one shared cancel flag per running export, with a single mutex guarding the map. The
 * export's sink holds the same flag and reads it without the mutex, so the flag outlives its
 * entry.
 */
#include "folvane/export/export_registry.hpp"

#include <fmt/format.h>

namespace folvane {

std::expected<CancelFlag, std::string> ExportRegistry::register_export(const folv::core::Ulid& id) {
  std::lock_guard lock(mutex_);
  auto [entry, inserted] = flags_.try_emplace(id);
  if (!inserted) return std::unexpected(fmt::format("Export {} is already registered", id.to_string()));
  // try_emplace has put in a null pointer; it is filled under the same lock, so cancel and
  // cancel_all never meet it.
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
  if (flags_.empty()) emptied_.notify_all();
}

void ExportRegistry::cancel_all() {
  std::lock_guard lock(mutex_);
  for (auto& [id, flag] : flags_) flag->store(true);
}

bool ExportRegistry::empty() {
  std::lock_guard lock(mutex_);
  return flags_.empty();
}

bool ExportRegistry::wait_until_empty(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // An already empty registry returns true at once.
  return emptied_.wait_for(lock, timeout, [&] { return flags_.empty(); });
}

}  // namespace folvane
