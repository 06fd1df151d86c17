/*
 * Passes one lock from holder to holder. A Guard that is destroyed or overwritten by a move calls
 * unlock(), which builds the next Guard for the first queued continuation, or clears held_ when
 * none waits.
 */
#include "folvane/runtime/async_mutex.hpp"

#include <utility>

namespace folvane {

void AsyncMutex::lock(std::move_only_function<void(Guard)> granted) {
  {
    std::lock_guard lock(mutex_);
    if (held_) {
      waiters_.push_back(std::move(granted));
      return;
    }
    held_ = true;
  }
  granted(Guard(shared_from_this()));
}

void AsyncMutex::unlock() {
  std::move_only_function<void(Guard)> next;
  {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
      held_ = false;
      return;
    }
    // The lock passes straight to the first waiter and stays held.
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  // Called with mutex_ released, since the continuation may drop its Guard at once and so enter
  // unlock() again.
  next(Guard(shared_from_this()));
}

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    if (owner_) owner_->unlock();
    owner_ = std::move(other.owner_);
  }
  return *this;
}

AsyncMutex::Guard::~Guard() {
  if (owner_) std::exchange(owner_, nullptr)->unlock();
}

}  // namespace folvane
