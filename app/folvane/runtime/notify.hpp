// A wake-up that reaches every waiter armed before it was sent.
//
// A waiter arms first, then looks at the state it waits on, then waits: a notification
// sent between the look and the wait is not lost.
//
//   for (;;) {
//     auto waiter = notify.arm();
//     if (try_take()) break;
//     waiter.wait();
//   }
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace folvane {

class Notify {
 public:
  class Waiter;

  Notify();

  // Registers for the next notification.
  Waiter arm() const;
  // Wakes every armed waiter and runs their continuations on this thread.
  void notify_all();

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable woken;
    std::uint64_t generation = 0;
    std::vector<std::move_only_function<void()>> continuations;
  };

  std::shared_ptr<State> state_;
};

class Notify::Waiter {
 public:
  // True once a notification has been sent since `arm`.
  bool notified() const;
  void wait() const;
  // False when the deadline passed without a notification.
  bool wait_until(std::chrono::steady_clock::time_point deadline) const;
  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> timeout) const {
    return wait_until(std::chrono::steady_clock::now() + timeout);
  }
  // Runs `continuation` once the notification arrives: at once on this thread when it
  // already has, else on the notifying thread. Nothing waits meanwhile.
  void then(std::move_only_function<void()> continuation) &&;

 private:
  friend class Notify;
  Waiter(std::shared_ptr<State> state, std::uint64_t generation) : state_(std::move(state)), generation_(generation) {}

  std::shared_ptr<State> state_;
  std::uint64_t generation_;
};

}  // namespace folvane
