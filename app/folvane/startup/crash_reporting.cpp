/*
 * Switches crash reporting on and routes failures to the client. init_crash_reporting checks the
 * variable, the consent and the DSN in that order and returns a guard; while the guard lives, its
 * reporter is reachable through `installed`. Failed tasks arrive through the panic observer and go
 * to the background sender, while report_unhandled_failure sends on the calling thread and waits.
 * installed_mutex guards the pointer only, so no report is made or sent under it.
 */
#include "folvane/startup/crash_reporting.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <mutex>
#include <typeinfo>

#include <folv/core/text.hpp>
#include <folv/core/utf8.hpp>

#include "folvane/files/config_dir.hpp"
#include "folvane/logging/log_targets.hpp"
#include "folvane/logging/logging.hpp"
#include "folvane/platform/app_context.hpp"
#include "folvane/runtime/runtime.hpp"
#include "folvane/startup/crash_report_sender.hpp"
#include "folvane/startup/telemetry_consent.hpp"

namespace folvane {

// The installed client and the sender of the reports of failed tasks.
struct CrashReporter {
  // client copies the pointer before sender moves it; this relies on client being declared first.
  explicit CrashReporter(std::shared_ptr<const CrashReportClient> c) : client(c), sender(std::move(c)) {}

  const std::shared_ptr<const CrashReportClient> client;
  CrashReportSender sender;
};

namespace {

std::mutex installed_mutex;
std::shared_ptr<CrashReporter> installed;

// The caller gets its own reference, so the reporter stays alive through a report even if the
// guard goes meanwhile.
std::shared_ptr<CrashReporter> installed_reporter() {
  std::lock_guard lock(installed_mutex);
  return installed;
}

// Unicode white space at both ends, as the DSN's blank test counts it.
bool blank(std::string_view text) { return folv::core::text::trim(text).empty(); }

std::string demangled(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns memory from malloc, hence free as the deleter. If it fails, the mangled
  // name is used.
  const std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                         &std::free);
  return status == 0 && name ? name.get() : type.name();
}

// The runtime's panic observer: the report is made here, on the failing thread, and
// sent in the background.
void report_task_failure(std::string_view task, std::exception_ptr failure) noexcept {
  // The function is noexcept, so an exception that got out would end the process.
  try {
    const auto reporter = installed_reporter();
    if (!reporter) return;
    const FailureText text = describe_failure(failure);
    reporter->sender.post(reporter->client->failure_event(text.type, text.what, task));
  } catch (...) {
    // A report that cannot be made is given up: the task's own failure stands.
  }
}

}  // namespace

CrashReportGuard::CrashReportGuard(std::shared_ptr<const CrashReportClient> client) {
  reporter_ = std::make_shared<CrashReporter>(std::move(client));
  {
    std::lock_guard lock(installed_mutex);
    installed = reporter_;
  }
  // Set after the reporter is in place: an observer that finds none drops the report.
  set_panic_observer(report_task_failure);
}

CrashReportGuard::~CrashReportGuard() {
  // A guard that was moved from holds no reporter and must not uninstall the one its successor
  // keeps.
  if (!reporter_) return;
  std::lock_guard lock(installed_mutex);
  // A later guard may have installed its own reporter, which has to stay.
  if (installed != reporter_) return;
  // reporter_ still holds the reporter here, so this guard does not join the sender's thread until
  // the lock is released.
  installed.reset();
  set_panic_observer(nullptr);
}

FailureText describe_failure(std::exception_ptr failure) {
  // Rethrowing a null exception_ptr is undefined, so it is answered first.
  if (!failure) return {"unknown", "unknown failure"};
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return {demangled(typeid(e)), e.what()};
  } catch (const std::string& text) {
    return {"std::string", text};
  } catch (const char* text) {
    return {"const char*", text};
  } catch (...) {
    return {"unknown", "unknown failure"};
  }
}

std::optional<CrashReportGuard> init_crash_reporting() {
  const char* variable = std::getenv(kCrashReportDsnVariable);
  if (variable == nullptr || !folv::core::is_valid_utf8(variable) || blank(variable)) return std::nullopt;

  const auto folder = config_dir();
  const std::expected<bool, std::string> consent =
      folder ? load_telemetry_consent(*folder)
             : std::expected<bool, std::string>(std::unexpected("No user config directory is available"));
  if (!consent) {
    logger(kAppLogTarget)->error("crash reporting stays off: {}", consent.error());
    return std::nullopt;
  }
  // Consent is settled before the DSN is parsed, so without it nothing is said about a bad DSN.
  if (!*consent) {
    logger(kAppLogTarget)->info("crash reporting disabled (no telemetry.json opt-in) \u2013 skipping Sentry init");
    return std::nullopt;
  }
  auto dsn = parse_dsn(variable);
  if (!dsn) {
    logger(kAppLogTarget)->warn("crash reporting stays off: {} is not a valid DSN ({})", kCrashReportDsnVariable,
                          dsn.error());
    return std::nullopt;
  }
  auto client =
      std::make_shared<const CrashReportClient>(CrashReportOptions{.dsn = std::move(*dsn), .release = release_name()});
  CrashReportGuard guard(std::move(client));
  logger(kAppLogTarget)->info("Sentry/GlitchTip crash reporting initialised");
  return guard;
}

void report_unhandled_failure(std::string_view type, std::string_view what) {
  // Sent directly instead of through the queue, so the report is done before the caller goes on to
  // end the process.
  if (const auto reporter = installed_reporter())
    (void)reporter->client->send(reporter->client->failure_event(type, what));
}

}  // namespace folvane
