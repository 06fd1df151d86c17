/*
 * Runs submitted jobs on two thread pools and turns what they throw into join errors. Each pool
 * guards its queue with its own mutex but runs and cancels jobs with that mutex released, because
 * ending a job calls its continuation, which may submit more work. Once stopping_ is set, a pool
 * cancels what is queued and what is submitted later.
 */
#include "folvane/runtime/runtime.hpp"

#include <algorithm>
#include <deque>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace folvane {

JoinError JoinError::panicked(TaskId id, std::optional<std::string> payload_text) {
  return JoinError(id, true, std::move(payload_text));
}

JoinError JoinError::cancelled(TaskId id) { return JoinError(id, false, std::nullopt); }

std::string JoinError::message() const {
  if (!panic_) return fmt::format("task {} was cancelled", id_);
  return payload_text_ ? *payload_text_ : std::string("non-string payload");
}

namespace {

std::atomic<PanicObserver> panic_observer{nullptr};

}  // namespace

void set_panic_observer(PanicObserver observer) { panic_observer.store(observer, std::memory_order_release); }

namespace detail {

void observe_panic(std::string_view task) {
  if (const PanicObserver observer = panic_observer.load(std::memory_order_acquire))
    observer(task, std::current_exception());
}

TaskId next_task_id() {
  static std::atomic<TaskId> next{1};
  // Relaxed order is enough: the ids need only differ, and nothing else is published through the
  // counter.
  return next.fetch_add(1, std::memory_order_relaxed);
}

JoinError current_panic(TaskId id) {
  try {
    // Rethrows the exception the caller's catch block is handling, to sort it by type; called
    // outside a handler, this would terminate the process. A thrown int ends in the last branch,
    // with no text, and message() then gives "non-string payload".
    throw;
  } catch (const std::exception& e) {
    return JoinError::panicked(id, std::string(e.what()));
  } catch (const std::string& text) {
    return JoinError::panicked(id, text);
  } catch (const char* text) {
    return JoinError::panicked(id, std::string(text));
  } catch (...) {
    return JoinError::panicked(id, std::nullopt);
  }
}

}  // namespace detail

namespace {

using JobPtr = std::shared_ptr<detail::Job>;

// hardware_concurrency() may answer 0 when the count is unknown; the floor of 2 covers that too.
std::size_t default_async_threads() { return std::max<std::size_t>(2, std::thread::hardware_concurrency()); }

}  // namespace

// A fixed set of threads sharing one queue.
class Runtime::AsyncPool {
 public:
  explicit AsyncPool(std::size_t threads) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  }

  ~AsyncPool() {
    std::deque<JobPtr> abandoned;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      abandoned.swap(queue_);
    }
    wake_.notify_all();
    // The queue was emptied under the lock, so no worker can take these jobs as well. Running jobs
    // are left to end, and the joins wait for them.
    for (auto& job : abandoned) job->cancel();
    for (auto& thread : threads_) thread.join();
  }

  void submit(JobPtr job) {
    {
      std::lock_guard lock(mutex_);
      if (!stopping_) {
        queue_.push_back(std::move(job));
        job = nullptr;
      }
    }
    // Still set only when the pool is stopping, as a queued job was moved away and cleared above.
    if (job) {
      job->cancel();
      return;
    }
    wake_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      JobPtr job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // The wait ends on an empty queue only when the pool is stopping, so this is the worker's
        // one way out.
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      job->run();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<JobPtr> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Hands each job to an idle thread, else starts a new one while under the cap; idle
// threads end after the keep-alive.
class Runtime::BlockingPool {
 public:
  // A cap of 0 is raised to 1, since with no thread allowed a queued job would never run.
  BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
      : max_threads_(std::max<std::size_t>(1, max_threads)), keep_alive_(keep_alive) {}

  ~BlockingPool() {
    std::deque<JobPtr> abandoned;
    std::unique_lock lock(mutex_);
    stopping_ = true;
    abandoned.swap(queue_);
    lock.unlock();
    wake_.notify_all();
    for (auto& job : abandoned) job->cancel();
    lock.lock();
    // The threads are detached and cannot be joined, so the destructor waits for live_ to reach 0
    // before the members they use go away.
    all_ended_.wait(lock, [&] { return live_ == 0; });
  }

  void submit(JobPtr job) {
    std::unique_lock lock(mutex_);
    if (stopping_) {
      lock.unlock();
      job->cancel();
      return;
    }
    queue_.push_back(std::move(job));
    // A woken thread stays in idle_ until it has the mutex again, so idle threads are compared
    // with all queued jobs, not just this one. With 2 idle, two quick submissions wake one thread
    // each; a third finds 2 < 3 and starts a new thread if the cap allows.
    if (idle_ >= queue_.size()) {
      lock.unlock();
      wake_.notify_one();
      return;
    }
    // At the cap the job just stays queued: a busy thread looks at the queue again before it goes
    // idle. live_ is raised here, under the lock, so that the destructor also waits for a thread
    // that has not begun its work.
    if (live_ < max_threads_) {
      ++live_;
      lock.unlock();
      std::thread([this] { work(); }).detach();
    }
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (queue_.empty()) {
        ++idle_;
        const bool woken = wake_.wait_for(lock, keep_alive_, [&] { return stopping_ || !queue_.empty(); });
        --idle_;
        // Ends the thread when the keep-alive ran out with nothing queued, or when the pool is
        // stopping. A job that arrives just as the time runs out is still taken, since wait_for
        // answers with the predicate.
        if (!woken || queue_.empty()) break;
      }
      JobPtr job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      job->run();
      // Dropped before the mutex is taken again, because destroying what the task captured may run
      // code that submits to this pool.
      job.reset();
      lock.lock();
    }
    --live_;
    if (live_ == 0) all_ended_.notify_all();
  }

  const std::size_t max_threads_;
  const std::chrono::milliseconds keep_alive_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable all_ended_;
  std::deque<JobPtr> queue_;
  std::size_t live_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

Runtime::Runtime() : Runtime(Options{}) {}

Runtime::Runtime(Options options)
    : async_(std::make_unique<AsyncPool>(options.async_threads ? options.async_threads : default_async_threads())),
      blocking_(std::make_unique<BlockingPool>(options.max_blocking_threads, options.blocking_keep_alive)) {}

Runtime::~Runtime() = default;

Runtime& Runtime::global() {
  static Runtime* const runtime = new Runtime();
  return *runtime;
}

void Runtime::submit_async(std::shared_ptr<detail::Job> job) { async_->submit(std::move(job)); }

void Runtime::submit_blocking(std::shared_ptr<detail::Job> job) { blocking_->submit(std::move(job)); }

}  // namespace folvane
