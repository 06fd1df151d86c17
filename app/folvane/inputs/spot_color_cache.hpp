// The spot colour lists of inputs, kept in memory by content hash for the life of the process.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace folvane {

// Spot colour lists by content hash; beyond its capacity the oldest key is evicted first. A
// lookup does not change the order. Never written to disk.
class SpotColorCache {
 public:
  static constexpr std::size_t kCapacity = 256;

  std::optional<std::vector<std::string>> find(const std::string& key) const;
  // A new key goes to the back of the queue; a present key keeps its place and takes `names`.
  void store(const std::string& key, std::vector<std::string> names);

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> order_;
  std::unordered_map<std::string, std::vector<std::string>> entries_;
};

}  // namespace folvane
