/*
 * Passes closures from any thread to the GLib main loop. The first post adds an idle source, later
 * ones only queue while it is pending, and the drain runs until the queue is empty, including
 * closures added meanwhile.
 */
#include "main_queue.hpp"

#include <glib.h>

namespace folvane::platform {

void MainQueue::post(std::move_only_function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
    if (scheduled_) return;
    scheduled_ = true;
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
}

int MainQueue::drain(void* self) {
  auto& queue = *static_cast<MainQueue*>(self);
  for (;;) {
    std::move_only_function<void()> fn;
    {
      std::lock_guard lock(queue.mutex_);
      if (queue.queue_.empty()) {
        // Cleared under the same lock as the empty check; otherwise a post in between would skip
        // adding a source and its closure would wait.
        queue.scheduled_ = false;
        return G_SOURCE_REMOVE;
      }
      fn = std::move(queue.queue_.front());
      queue.queue_.pop_front();
    }
    // Runs with the mutex released, so the closure may itself post.
    fn();
  }
}

MainQueue& main_queue() {
  static MainQueue* const queue = new MainQueue();
  return *queue;
}

}  // namespace folvane::platform
