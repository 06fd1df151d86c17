/*
 * Pairs a map of the lists with a queue that holds each key once, both under one mutex.
 */
#include "folvane/inputs/spot_color_cache.hpp"

namespace folvane {

std::optional<std::vector<std::string>> SpotColorCache::find(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

void SpotColorCache::store(const std::string& key, std::vector<std::string> names) {
  std::lock_guard lock(mutex_);
  auto [entry, inserted] = entries_.insert_or_assign(key, std::move(names));
  // A replaced key is already queued; a second queue entry would let the first evict the list too
  // early.
  if (!inserted) return;
  order_.push_back(key);
  if (order_.size() > kCapacity) {
    entries_.erase(order_.front());
    order_.pop_front();
  }
}

}  // namespace folvane
