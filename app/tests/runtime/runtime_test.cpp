#include "folvane/runtime/runtime.hpp"

#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "folvane/runtime/notify.hpp"

namespace folvane {
namespace {

using namespace std::chrono_literals;

struct NotAnException {};

TEST(Runtime, ValuesAndPanicsReachTheJoinHandle) {
  Runtime runtime({.async_threads = 2});

  EXPECT_EQ(runtime.spawn("test", [] { return 42; }).join().value(), 42);
  EXPECT_TRUE(runtime.spawn_blocking("test", [] {}).join().has_value());
  auto moved = runtime.spawn_blocking("test", [] { return std::make_unique<int>(7); }).join();
  EXPECT_EQ(**moved, 7);

  struct Case {
    std::function<int()> body;
    std::optional<std::string> text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {[]() -> int { throw std::runtime_error("disk full"); }, "disk full", "disk full"},
      {[]() -> int { throw std::string("owned text"); }, "owned text", "owned text"},
      {[]() -> int { throw "literal text"; }, "literal text", "literal text"},
      {[]() -> int { throw NotAnException{}; }, std::nullopt, "non-string payload"},
  };
  for (const auto& c : cases) {
    for (bool blocking : {false, true}) {
      auto outcome = blocking ? runtime.spawn_blocking("test", c.body).join() : runtime.spawn("test", c.body).join();
      ASSERT_FALSE(outcome.has_value()) << c.message;
      EXPECT_TRUE(outcome.error().is_panic());
      EXPECT_EQ(outcome.error().panic_text(), c.text);
      EXPECT_EQ(outcome.error().message(), c.message);
    }
  }
}

// What the panic observer was told, in order.
std::mutex observed_mutex;
std::vector<std::pair<std::string, std::string>> observed;

void observe(std::string_view task, std::exception_ptr failure) noexcept {
  std::string what;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  std::lock_guard lock(observed_mutex);
  observed.emplace_back(task, what);
}

TEST(Runtime, EachPanicIsObservedOnceWithItsTasksNameAndStillReachesTheHandle) {
  Runtime runtime({.async_threads = 1});
  observed.clear();
  set_panic_observer(observe);
  std::latch release(1);
  auto busy = runtime.spawn("busy", [&] { release.wait(); });
  auto cancelled = runtime.spawn("cancelled", [] { throw std::runtime_error("never runs"); });
  cancelled.abort();
  release.count_down();
  auto fast = runtime.spawn("preview_plan", []() -> int { throw std::runtime_error("no plan"); }).join();
  auto slow = runtime.spawn_blocking("job_export", [] { throw std::runtime_error("disk full"); }).join();
  EXPECT_TRUE(runtime.spawn_blocking("fine", [] { return 1; }).join().has_value());
  set_panic_observer(nullptr);
  auto unobserved = runtime.spawn_blocking("later", [] { throw std::runtime_error("after"); }).join();

  ASSERT_FALSE(fast.has_value());
  EXPECT_EQ(fast.error().message(), "no plan");
  ASSERT_FALSE(slow.has_value());
  EXPECT_EQ(slow.error().message(), "disk full");
  EXPECT_TRUE(std::move(cancelled).join().error().is_cancelled());
  EXPECT_FALSE(unobserved.has_value());
  const std::vector<std::pair<std::string, std::string>> expected = {{"preview_plan", "no plan"},
                                                                     {"job_export", "disk full"}};
  EXPECT_EQ(observed, expected);
}

TEST(Runtime, TaskIdsAreDistinct) {
  Runtime runtime({.async_threads = 2});
  auto a = runtime.spawn("test", [] {});
  auto b = runtime.spawn_blocking("test", [] {});
  EXPECT_NE(a.id(), b.id());
  EXPECT_GT(a.id(), 0u);
}

TEST(Runtime, AbortBeforeStartCancelsWithTheTaskId) {
  Runtime runtime({.async_threads = 1});
  std::latch release(1);
  auto busy = runtime.spawn("test", [&] { release.wait(); });
  bool ran = false;
  auto queued = runtime.spawn("test", [&] { ran = true; });
  const TaskId id = queued.id();
  queued.abort();
  release.count_down();

  auto outcome = std::move(queued).join();
  ASSERT_FALSE(outcome.has_value());
  EXPECT_TRUE(outcome.error().is_cancelled());
  EXPECT_EQ(outcome.error().message(), "task " + std::to_string(id) + " was cancelled");
  EXPECT_TRUE(std::move(busy).join().has_value());
  EXPECT_FALSE(ran);
}

TEST(Runtime, AbortOfARunningTaskLetsItFinish) {
  Runtime runtime({.async_threads = 1});
  std::latch started(1), release(1);
  auto task = runtime.spawn_blocking("test", [&] {
    started.count_down();
    release.wait();
    return 5;
  });
  started.wait();
  task.abort();
  release.count_down();
  EXPECT_EQ(std::move(task).join().value(), 5);
}

TEST(Runtime, ShutdownCancelsQueuedTasks) {
  std::optional<JoinHandle<void>> queued;
  std::latch release(1);
  std::thread releaser;
  {
    Runtime runtime({.async_threads = 1});
    runtime.spawn("test", [&] { release.wait(); });
    queued.emplace(runtime.spawn("test", [] {}));
    // The busy task ends only after the pool has begun to stop.
    releaser = std::thread([&] {
      std::this_thread::sleep_for(100ms);
      release.count_down();
    });
  }
  releaser.join();
  auto outcome = std::move(*queued).join();
  ASSERT_FALSE(outcome.has_value());
  EXPECT_TRUE(outcome.error().is_cancelled());
}

TEST(Runtime, ContinuationRunsOnceWithoutAWaitingThread) {
  Runtime runtime({.async_threads = 1});
  std::latch release(1);
  auto running = runtime.spawn_blocking("test", [&] {
    release.wait();
    return std::string("late");
  });
  std::promise<std::string> late;
  std::move(running).then([&](TaskOutcome<std::string> outcome) { late.set_value(outcome.value()); });

  // The only async thread is free while the first task is pending.
  EXPECT_EQ(runtime.spawn("test", [] { return 1; }).join().value(), 1);
  release.count_down();
  auto future = late.get_future();
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(future.get(), "late");

  // A task that already ended calls the continuation at once.
  auto done = runtime.spawn("test", [] { throw std::runtime_error("boom"); });
  ASSERT_TRUE(done.wait_for(5s));
  std::string seen;
  std::move(done).then([&](TaskOutcome<void> outcome) { seen = outcome.error().message(); });
  EXPECT_EQ(seen, "boom");
}

TEST(Runtime, BlockingJobsNeverStarveOthers) {
  Runtime runtime({.async_threads = 2, .max_blocking_threads = 64});
  constexpr int kLongJobs = 16;
  std::latch release(1);
  std::vector<JoinHandle<void>> long_jobs;
  for (int i = 0; i < kLongJobs; ++i) long_jobs.push_back(runtime.spawn_blocking("test", [&] { release.wait(); }));

  auto short_blocking = runtime.spawn_blocking("test", [] { return 1; });
  auto short_async = runtime.spawn("test", [] { return 2; });
  EXPECT_TRUE(short_blocking.wait_for(5s));
  EXPECT_TRUE(short_async.wait_for(5s));
  for (auto& job : long_jobs) EXPECT_FALSE(job.is_finished());

  release.count_down();
  for (auto& job : long_jobs) EXPECT_TRUE(std::move(job).join().has_value());
}

TEST(Notify, ANotificationBetweenLookAndWaitIsNotLost) {
  Notify notify;
  auto waiter = notify.arm();
  EXPECT_FALSE(waiter.notified());
  notify.notify_all();
  EXPECT_TRUE(waiter.wait_for(0ms));
  // A waiter armed after the notification waits for the next one.
  EXPECT_FALSE(notify.arm().wait_for(10ms));
}

TEST(Notify, WakesEveryArmedWaiterAndContinuation) {
  Notify notify;
  constexpr int kWaiters = 8;
  std::latch armed(kWaiters);
  std::atomic<int> woken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([&] {
      auto waiter = notify.arm();
      armed.count_down();
      if (waiter.wait_for(5s)) ++woken;
    });
  }
  int continued = 0;
  notify.arm().then([&] { ++continued; });
  armed.wait();
  notify.notify_all();
  for (auto& t : threads) t.join();
  EXPECT_EQ(woken.load(), kWaiters);
  EXPECT_EQ(continued, 1);
  notify.notify_all();
  EXPECT_EQ(continued, 1);
}

// The worker-limit pattern: arm, look under the lock, wait. Every release sends a
// notification; no acquirer may miss the one it needs.
TEST(Notify, SlotHandOverLosesNoWakeUp) {
  Notify notify;
  std::mutex mutex;
  int free_slots = 1;
  constexpr int kThreads = 4, kRounds = 500;
  std::atomic<int> acquired{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        for (;;) {
          auto waiter = notify.arm();
          {
            std::lock_guard lock(mutex);
            if (free_slots > 0) {
              --free_slots;
              break;
            }
          }
          if (!waiter.wait_for(5s)) return;  // a lost wake-up: the count below fails
        }
        ++acquired;
        {
          std::lock_guard lock(mutex);
          ++free_slots;
        }
        notify.notify_all();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(acquired.load(), kThreads * kRounds);
}

}  // namespace
}  // namespace folvane
