#include "folvane/runtime/latest_calls.hpp"

namespace folvane {

std::function<bool()> LatestCalls::begin(const std::string& key) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(mutex_);
    // Keys of finished calls go as they are met, so the map holds no more than the
    // calls running and one slot a key in use.
    std::erase_if(latest_, [&](const auto& entry) { return entry.first != key && entry.second.expired(); });
    std::weak_ptr<std::atomic<bool>>& slot = latest_[key];
    if (auto before = slot.lock()) before->store(true, std::memory_order_relaxed);
    slot = flag;
  }
  return [flag] { return flag->load(std::memory_order_relaxed); };
}

}  // namespace folvane
