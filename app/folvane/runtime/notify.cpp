/*
 * Counts notifications in a generation number shared by the notifier and its waiters. A waiter
 * keeps the number it was armed with and counts as notified once the two differ.
 */
#include "folvane/runtime/notify.hpp"

namespace folvane {

Notify::Notify() : state_(std::make_shared<State>()) {}

Notify::Waiter Notify::arm() const {
  std::lock_guard lock(state_->mutex);
  return Waiter(state_, state_->generation);
}

void Notify::notify_all() {
  std::vector<std::move_only_function<void()>> continuations;
  {
    std::lock_guard lock(state_->mutex);
    ++state_->generation;
    // Swapped out in the same locked step as the increment, so a continuation runs for one
    // notification only, and a later then() from an older waiter sees the new number and runs at
    // once.
    continuations.swap(state_->continuations);
  }
  state_->woken.notify_all();
  for (auto& continuation : continuations) continuation();
}

bool Notify::Waiter::notified() const {
  std::lock_guard lock(state_->mutex);
  return state_->generation != generation_;
}

void Notify::Waiter::wait() const {
  std::unique_lock lock(state_->mutex);
  state_->woken.wait(lock, [&] { return state_->generation != generation_; });
}

bool Notify::Waiter::wait_until(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(state_->mutex);
  return state_->woken.wait_until(lock, deadline, [&] { return state_->generation != generation_; });
}

void Notify::Waiter::then(std::move_only_function<void()> continuation) && {
  std::unique_lock lock(state_->mutex);
  if (state_->generation == generation_) {
    state_->continuations.push_back(std::move(continuation));
    return;
  }
  lock.unlock();
  continuation();
}

}  // namespace folvane
