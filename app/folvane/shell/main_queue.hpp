// Closures run on the thread of the default main context, in the order they were posted.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace folvane::platform {

class MainQueue {
 public:
  // From any thread; on the main thread it runs after the closures already queued.
  void post(std::move_only_function<void()> fn);

 private:
  static int drain(void* self);

  std::mutex mutex_;
  std::deque<std::move_only_function<void()>> queue_;
  bool scheduled_ = false;
};

// The process's one queue, never torn down.
MainQueue& main_queue();

}  // namespace folvane::platform
