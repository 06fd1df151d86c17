// A lock whose waiters are continuations, not threads: a request that finds it held
// is resumed by the holder's release.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace folvane {

class AsyncMutex : public std::enable_shared_from_this<AsyncMutex> {
 public:
  class Guard;

  static std::shared_ptr<AsyncMutex> create() { return std::shared_ptr<AsyncMutex>(new AsyncMutex()); }

  // Hands the lock to `granted`: at once on this thread when it is free, else on the
  // thread whose release frees it, first come first served. `granted` should only
  // start its work, since it runs inside that release.
  void lock(std::move_only_function<void(Guard)> granted);

 private:
  AsyncMutex() = default;
  void unlock();

  std::mutex mutex_;
  bool held_ = false;
  std::deque<std::move_only_function<void(Guard)>> waiters_;
};

// The held lock; released when destroyed.
class AsyncMutex::Guard {
 public:
  Guard(Guard&& other) noexcept = default;
  Guard& operator=(Guard&& other) noexcept;
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  ~Guard();

 private:
  friend class AsyncMutex;
  explicit Guard(std::shared_ptr<AsyncMutex> owner) : owner_(std::move(owner)) {}
  std::shared_ptr<AsyncMutex> owner_;
};

}  // namespace folvane
