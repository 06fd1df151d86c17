// The task runtime: asynchronous tasks on a fixed pool, blocking jobs on a growable pool,
// and join handles that report a task's value, its panic or its cancellation. Every task
// has a name, which the panic observer is told.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace folvane {

// Unique in the process, counted from 1.
using TaskId = std::uint64_t;

// Why a task produced no value: it threw (a panic), or it was cancelled before it ran.
class JoinError {
 public:
  static JoinError panicked(TaskId id, std::optional<std::string> payload_text);
  static JoinError cancelled(TaskId id);

  TaskId task_id() const { return id_; }
  bool is_panic() const { return panic_; }
  bool is_cancelled() const { return !panic_; }
  // The text a panic carried (an exception's what(), a thrown string); none for any
  // other payload and for a cancellation.
  const std::optional<std::string>& panic_text() const { return payload_text_; }
  // The panic's text, "non-string payload", or "task {} was cancelled".
  std::string message() const;

 private:
  JoinError(TaskId id, bool panic, std::optional<std::string> text)
      : id_(id), panic_(panic), payload_text_(std::move(text)) {}

  TaskId id_;
  bool panic_;
  std::optional<std::string> payload_text_;
};

template <class T>
using TaskOutcome = std::expected<T, JoinError>;

// Told of each task that panics, once, on the thread that ran it, before the task's
// outcome (the panic all the same) is delivered: the task's name and what it threw. It
// must not throw and should not block.
using PanicObserver = void (*)(std::string_view task, std::exception_ptr failure) noexcept;

// Installs the process's one observer (the crash reporter); null removes it.
void set_panic_observer(PanicObserver observer);

namespace detail {

TaskId next_task_id();
// Hands the exception being handled to the panic observer, if one is installed.
void observe_panic(std::string_view task);
// The panic outcome for the exception being handled: its text when it is a
// std::exception, a std::string or a C string.
JoinError current_panic(TaskId id);

// What a pool runs: start it, or cancel it when it will never run.
class Job {
 public:
  virtual ~Job() = default;
  virtual void run() = 0;
  virtual void cancel() = 0;
};

template <class T>
class TaskState : public Job {
 public:
  using Continuation = std::move_only_function<void(TaskOutcome<T>)>;

  explicit TaskState(TaskId id) : id_(id) {}

  TaskId id() const { return id_; }

  void cancel() final {
    if (claim()) finish(std::unexpected(JoinError::cancelled(id_)));
  }

  bool finished() const {
    std::lock_guard lock(mutex_);
    return outcome_.has_value() || delivered_;
  }

  bool wait_until(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(mutex_);
    return done_.wait_until(lock, deadline, [&] { return outcome_.has_value() || delivered_; });
  }

  TaskOutcome<T> take() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return outcome_.has_value(); });
    TaskOutcome<T> result = std::move(*outcome_);
    outcome_.reset();
    delivered_ = true;
    return result;
  }

  void then(Continuation continuation) {
    std::unique_lock lock(mutex_);
    if (!outcome_) {
      continuation_ = std::move(continuation);
      return;
    }
    TaskOutcome<T> result = std::move(*outcome_);
    outcome_.reset();
    delivered_ = true;
    lock.unlock();
    continuation(std::move(result));
  }

 protected:
  // True for the one caller that may run or cancel the task.
  bool claim() { return !claimed_.exchange(true); }

  void finish(TaskOutcome<T> result) {
    std::unique_lock lock(mutex_);
    if (continuation_) {
      Continuation continuation = std::move(continuation_);
      delivered_ = true;
      lock.unlock();
      done_.notify_all();
      continuation(std::move(result));
      return;
    }
    outcome_.emplace(std::move(result));
    lock.unlock();
    done_.notify_all();
  }

 private:
  const TaskId id_;
  std::atomic<bool> claimed_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable done_;
  std::optional<TaskOutcome<T>> outcome_;
  Continuation continuation_;
  bool delivered_ = false;
};

template <class T, class F>
class Task final : public TaskState<T> {
 public:
  Task(TaskId id, std::string name, F fn) : TaskState<T>(id), name_(std::move(name)), fn_(std::move(fn)) {}

  void run() override {
    if (!this->claim()) return;
    this->finish(invoke());
  }

 private:
  TaskOutcome<T> invoke() {
    try {
      if constexpr (std::is_void_v<T>) {
        fn_();
        return {};
      } else {
        return fn_();
      }
    } catch (...) {
      observe_panic(name_);
      return std::unexpected(current_panic(this->id()));
    }
  }

  std::string name_;
  F fn_;
};

}  // namespace detail

// The handle of one spawned task. The outcome is taken once: by `join`, or by a
// continuation given to `then`. Dropping the handle detaches the task.
template <class T>
class JoinHandle {
 public:
  explicit JoinHandle(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

  TaskId id() const { return state_->id(); }
  bool is_finished() const { return state_->finished(); }

  // Cancels the task if it has not started; a running task runs to its end.
  void abort() const { state_->cancel(); }

  // Waits without taking the outcome; false when the deadline passed first.
  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> timeout) const {
    return state_->wait_until(std::chrono::steady_clock::now() + timeout);
  }

  // Blocks the calling thread until the task has ended.
  TaskOutcome<T> join() && { return state_->take(); }

  // Calls `continuation` with the outcome once the task ends, on the thread that ends it
  // (or at once, on this thread, when it has already ended). No thread waits meanwhile.
  void then(std::move_only_function<void(TaskOutcome<T>)> continuation) && { state_->then(std::move(continuation)); }

 private:
  std::shared_ptr<detail::TaskState<T>> state_;
};

// The two pools. A task on the fixed pool should not block for long; file, PDF and
// image work goes to the blocking pool, which starts a thread for each blocking job
// that finds no idle one, up to a high cap, so long jobs never hold up short ones.
class Runtime {
 public:
  struct Options {
    std::size_t async_threads = 0;  // 0: the processor count, at least 2
    std::size_t max_blocking_threads = 512;
    std::chrono::milliseconds blocking_keep_alive{10'000};
  };

  Runtime();
  explicit Runtime(Options options);
  // Cancels the jobs that have not started and waits for the running ones.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The process-wide runtime, built on first use and never torn down, so the process
  // can end while tasks still run.
  static Runtime& global();

  // `name` says what the task does ("job_export", "input_thumbnail"), for reports of
  // its failure.
  template <class F>
  auto spawn(std::string name, F&& fn) {
    return start(std::move(name), std::forward<F>(fn), &Runtime::submit_async);
  }

  template <class F>
  auto spawn_blocking(std::string name, F&& fn) {
    return start(std::move(name), std::forward<F>(fn), &Runtime::submit_blocking);
  }

 private:
  class AsyncPool;
  class BlockingPool;

  template <class F>
  auto start(std::string name, F&& fn, void (Runtime::*submit)(std::shared_ptr<detail::Job>)) {
    using Fn = std::decay_t<F>;
    using T = std::invoke_result_t<Fn&>;
    auto task = std::make_shared<detail::Task<T, Fn>>(detail::next_task_id(), std::move(name), std::forward<F>(fn));
    JoinHandle<T> handle(task);
    (this->*submit)(std::move(task));
    return handle;
  }

  void submit_async(std::shared_ptr<detail::Job> job);
  void submit_blocking(std::shared_ptr<detail::Job> job);

  std::unique_ptr<AsyncPool> async_;
  std::unique_ptr<BlockingPool> blocking_;
};

}  // namespace folvane
