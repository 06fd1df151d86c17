// Crash reporting: on only when FOLVANE_SENTRY_DSN names a service and the user agreed
// in the consent file; then a failure nobody handles, on any thread, is reported before
// the process ends with its fatal code, and each task of the runtime that fails is
// reported in the background while its own error reply goes out as before.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "folvane/startup/crash_report_client.hpp"

namespace folvane {

inline constexpr const char* kCrashReportDsnVariable = "FOLVANE_SENTRY_DSN";

struct CrashReporter;

// Keeps its client installed as the process's crash reporter, and as the runtime's
// panic observer, while it lives.
class CrashReportGuard {
 public:
  explicit CrashReportGuard(std::shared_ptr<const CrashReportClient> client);
  CrashReportGuard(CrashReportGuard&& other) noexcept : reporter_(std::move(other.reporter_)) {}
  CrashReportGuard& operator=(CrashReportGuard&&) = delete;
  ~CrashReportGuard();

 private:
  std::shared_ptr<CrashReporter> reporter_;
};

// What a report shows of a failure: the exception's demangled type and its what(), a
// thrown text with its type, else "unknown" and "unknown failure".
struct FailureText {
  std::string type;
  std::string what;
};
FailureText describe_failure(std::exception_ptr failure);

// Reads the variable and the consent once; none leaves reporting off (an unset or
// blank variable silently, a missing consent or an unreadable consent file with a log
// line, a DSN that does not parse with a warning that does not show it).
std::optional<CrashReportGuard> init_crash_reporting();

// Sends the report of an unhandled failure through the installed client, if any, and
// waits for it at most the client's shutdown timeout.
void report_unhandled_failure(std::string_view type, std::string_view what);

}  // namespace folvane
