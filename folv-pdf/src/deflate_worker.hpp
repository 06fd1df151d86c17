// Flate compression of stream data on a thread of its own, while the caller goes on.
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

namespace folv::pdf {

// One thread compressing the data handed to it in turn; the results come back in the
// order the data came.
class DeflateWorker {
 public:
  // The compressed data, or the compressor's error text.
  using Result = std::expected<std::string, std::string>;

  DeflateWorker();
  DeflateWorker(const DeflateWorker&) = delete;
  DeflateWorker& operator=(const DeflateWorker&) = delete;
  // Waits for the compression at hand, drops the ones not begun and joins the thread.
  ~DeflateWorker() = default;

  // Queues `data` for flate_encode at its default level. The bytes must not change
  // meanwhile; sharing them keeps them alive.
  void submit(std::shared_ptr<const std::string> data);
  // The result of the oldest data whose result was not taken, when it is done.
  std::optional<Result> try_take();
  // The same, waiting until it is done. Some result must remain to be taken.
  Result take();

 private:
  struct Job {
    std::shared_ptr<const std::string> data;  // dropped once compressed
    std::optional<Result> result;
  };

  void run(const std::stop_token& stop);
  Result take_front();

  std::mutex mutex_;
  std::condition_variable_any submitted_;
  std::condition_variable done_;
  // Every job whose result is not taken, the oldest first; the first `started_` have been
  // begun, and they finish in order.
  std::deque<Job> jobs_;
  std::size_t started_ = 0;
  // Last, so that it is joined before the rest goes.
  std::jthread thread_;
};

}  // namespace folv::pdf
