#include "folvane/export/form_hand_off.hpp"

#include <utility>

namespace folvane {

namespace sheet = folv::sheet;

void FormHandOff::put(sheet::EmbeddedKey key, sheet::XObjectBlob blob, std::size_t size) {
  std::unique_lock lock(mutex_);
  while (true) {
    if (stopped_ || failed_) return;
    // A form larger than the budget goes on alone.
    const bool room = held_.empty() || held_bytes_ + size <= budget_;
    if (room || wanted_ == key) break;
    // The writer waits for a form not handed on, which the check has passed or is yet to
    // make: the check must not wait for the writer.
    if (wanted_ && !held_.contains(*wanted_)) return;
    // The writer may be waiting for more forms than it was woken for.
    changed_.notify_all();
    changed_.wait(lock);
  }
  held_bytes_ += size;
  held_.insert_or_assign(std::move(key), Held{std::move(blob), size});
  // A writer waiting for a form it has is woken once a few more wait behind it, so that a
  // writer faster than the check is not woken (a system call) for every form.
  if (wanted_ && held_.contains(*wanted_) && (held_.size() >= kWakeBatch || 2 * held_bytes_ >= budget_)) {
    changed_.notify_all();
  }
}

void FormHandOff::fail() {
  std::lock_guard lock(mutex_);
  failed_ = true;
  changed_.notify_all();
}

void FormHandOff::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

FormHandOff::Taken FormHandOff::take(const sheet::EmbeddedKey& key, const std::function<bool()>& cancelled) {
  std::unique_lock lock(mutex_);
  auto poll = std::chrono::steady_clock::now() + kPoll;
  while (true) {
    if (failed_) return CheckFailed{};
    if (auto held = held_.find(key); held != held_.end()) {
      sheet::XObjectBlob blob = std::move(held->second.blob);
      held_bytes_ -= held->second.size;
      held_.erase(held);
      wanted_.reset();
      // A check waiting for room is woken once half the budget is free, so that it makes
      // forms in runs rather than being woken (a system call) for every form taken.
      if (held_.empty() || 2 * held_bytes_ <= budget_) changed_.notify_all();
      return blob;
    }
    if (closed_) return NotHanded{};
    if (wanted_ != key) {
      wanted_ = key;
      changed_.notify_all();
    }
    if (changed_.wait_until(lock, poll) == std::cv_status::timeout) {
      lock.unlock();
      if (cancelled()) return Cancelled{};
      lock.lock();
      poll = std::chrono::steady_clock::now() + kPoll;
    }
  }
}

bool FormHandOff::wait_closed(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return closed_; });
}

void FormHandOff::stop_taking() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  held_.clear();
  held_bytes_ = 0;
  changed_.notify_all();
}

}  // namespace folvane
