// Sends crash reports on a thread of its own, one after another, so that a thread that
// failed goes on at once. At most kMaxPending reports wait; later ones are dropped.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <folv/core/json.hpp>

#include "folvane/startup/crash_report_client.hpp"

namespace folvane {

class CrashReportSender {
 public:
  static constexpr std::size_t kMaxPending = 16;

  explicit CrashReportSender(std::shared_ptr<const CrashReportClient> client);
  // Gives the waiting reports the client's shutdown timeout in all, then drops the rest.
  ~CrashReportSender();
  CrashReportSender(const CrashReportSender&) = delete;
  CrashReportSender& operator=(const CrashReportSender&) = delete;

  void post(folv::core::Json event);

 private:
  void run();

  const std::shared_ptr<const CrashReportClient> client_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<folv::core::Json> pending_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace folvane
