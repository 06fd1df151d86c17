/*
 * Passes events from any thread to one worker through a queue guarded by mutex_. post returns
 * without waiting for the network, and the destructor sets stopping_, wakes the worker and joins
 * it.
 */
#include "folvane/startup/crash_report_sender.hpp"

#include <chrono>
#include <optional>

namespace folvane {

// thread_ is declared last, so the mutex, the queue and the flag exist before run uses them.
CrashReportSender::CrashReportSender(std::shared_ptr<const CrashReportClient> client)
    : client_(std::move(client)), thread_([this] { run(); }) {}

CrashReportSender::~CrashReportSender() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void CrashReportSender::post(folv::core::Json event) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || pending_.size() >= kMaxPending) return;
    pending_.push_back(std::move(event));
  }
  wake_.notify_one();
}

void CrashReportSender::run() {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
    // Set once, at the first pass that sees the stop, so that each further report does not extend
    // it.
    if (stopping_ && !deadline) deadline = std::chrono::steady_clock::now() + client_->options().shutdown_timeout;
    if (pending_.empty() || (deadline && std::chrono::steady_clock::now() >= *deadline)) return;
    folv::core::Json event = std::move(pending_.front());
    pending_.pop_front();
    // Sending can take seconds; with the mutex released, post does not wait for it.
    lock.unlock();
    (void)client_->send(std::move(event));
    lock.lock();
  }
}

}  // namespace folvane
