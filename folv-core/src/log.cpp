/*
 * Gets or creates a named spdlog logger under one lock, because register_logger throws when two
 * threads register the same name.
 */
#include "folv/core/log.hpp"

#include <mutex>
#include <string>

namespace folv::core {

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::string name(target);
  if (auto existing = spdlog::get(name)) return existing;
  auto created = spdlog::default_logger()->clone(name);
  spdlog::register_logger(created);
  return created;
}

}  // namespace folv::core
