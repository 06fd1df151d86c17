#include "deflate_worker.hpp"

#include <algorithm>
#include <cassert>
#include <new>
#include <utility>

#include "folv/pdf/flate.hpp"

namespace folv::pdf {
namespace {

// An allocation failure becomes an error like zlib's own: an exception would end the
// process from this thread.
DeflateWorker::Result compress(const std::string& data) {
  try {
    return flate_encode(data);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("insufficient memory"));
  }
}

}  // namespace

unsigned DeflateWorker::default_threads() { return std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u); }

DeflateWorker::DeflateWorker(unsigned threads) {
  threads_.reserve(threads);
  for (unsigned i = 0; i < std::max(threads, 1u); ++i) {
    threads_.emplace_back([this](const std::stop_token& stop) { run(stop); });
  }
}

void DeflateWorker::submit(std::shared_ptr<const std::string> data) {
  std::lock_guard lock(mutex_);
  jobs_.push_back({std::move(data), std::nullopt});
  // Waking a thread is a system call, which cost the writer more than a small stream's
  // compression: the threads awake take what comes, and a sleeping one is woken only
  // once a few jobs wait.
  if (jobs_.size() - started_ >= kWakeBacklog) wake_one();
}

void DeflateWorker::wake_one() {
  if (waiting_ <= woken_) return;
  ++woken_;
  submitted_.notify_one();
}

std::optional<DeflateWorker::Result> DeflateWorker::try_take() {
  std::lock_guard lock(mutex_);
  if (jobs_.empty() || !jobs_.front().result) return std::nullopt;
  return take_front();
}

DeflateWorker::Result DeflateWorker::take() {
  std::unique_lock lock(mutex_);
  assert(!jobs_.empty());
  if (waiting_ > woken_ && started_ < jobs_.size()) {
    woken_ = waiting_;
    submitted_.notify_all();
  }
  done_.wait(lock, [this] { return jobs_.front().result.has_value(); });
  return take_front();
}

DeflateWorker::Result DeflateWorker::take_front() {
  Result result = std::move(*jobs_.front().result);
  jobs_.pop_front();
  --started_;
  return result;
}

void DeflateWorker::run(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  while (true) {
    ++waiting_;
    // Asked once before the wait and once after each wake, which answers one wake given.
    bool asked = false;
    const bool ready = submitted_.wait(lock, stop, [this, &asked] {
      if (std::exchange(asked, true) && woken_ > 0) --woken_;
      return started_ < jobs_.size();
    });
    --waiting_;
    if (!ready || stop.stop_requested()) return;
    // A deque keeps its elements in place as others come and go; this one stays until
    // its result is taken.
    Job& job = jobs_[started_++];
    // A backlog left for the others wakes one of them here, not on the writer's thread.
    if (jobs_.size() - started_ >= kWakeBacklog) wake_one();
    lock.unlock();
    Result result = compress(*job.data);
    job.data.reset();
    lock.lock();
    job.result = std::move(result);
    done_.notify_one();
  }
}

}  // namespace folv::pdf
