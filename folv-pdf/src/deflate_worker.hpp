// Flate compression of stream data on threads of their own, while the caller goes on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace folv::pdf {

// A few threads compressing the data handed to them, each taking the oldest not begun;
// the results come back in the order the data came.
class DeflateWorker {
 public:
  // The compressed data, or the compressor's error text.
  using Result = std::expected<std::string, std::string>;

  // Half the processors, from one to four: a large export's pages compress on one thread
  // more slowly than the writer and the page check make them.
  static unsigned default_threads();

  explicit DeflateWorker(unsigned threads = default_threads());
  DeflateWorker(const DeflateWorker&) = delete;
  DeflateWorker& operator=(const DeflateWorker&) = delete;
  // Waits for the compressions at hand, drops the ones not begun and joins the threads.
  ~DeflateWorker() = default;

  // Queues `data` for flate_encode at its default level. The bytes must not change
  // meanwhile; sharing them keeps them alive.
  void submit(std::shared_ptr<const std::string> data);
  // The result of the oldest data whose result was not taken, when it is done.
  std::optional<Result> try_take();
  // The same, waiting until it is done, and waking the threads for the jobs not begun.
  // Some result must remain to be taken.
  Result take();

 private:
  // Jobs not begun before a sleeping thread is woken.
  static constexpr std::size_t kWakeBacklog = 32;

  struct Job {
    std::shared_ptr<const std::string> data;  // dropped once compressed
    std::optional<Result> result;
  };

  void run(const std::stop_token& stop);
  Result take_front();
  // Wakes one sleeping thread unless each is woken already; under the lock.
  void wake_one();

  std::mutex mutex_;
  std::condition_variable_any submitted_;
  std::condition_variable done_;
  // Every job whose result is not taken, the oldest first; the first `started_` have been
  // begun.
  std::deque<Job> jobs_;
  std::size_t started_ = 0;
  // The threads waiting for a job, and how many of them are woken and not yet running:
  // a thread takes a while to run once woken, and waking it again meanwhile would cost
  // a system call for nothing.
  std::size_t waiting_ = 0;
  std::size_t woken_ = 0;
  // Last, so that they are joined before the rest goes.
  std::vector<std::jthread> threads_;
};

}  // namespace folv::pdf
