/*
 * Starts crash reporting when a DSN is set, the user has consented and the DSN parses, and sends
 * failure reports. The active client is kept in installed under installed_mutex; a
 * CrashReportGuard puts it there and clears it when destroyed, so the guard has to be held for as
 * long as reports are wanted.
 */
#include "folvane/startup/crash_reporting.hpp"

#include <cstdlib>
#include <mutex>

#include <folv/core/json.hpp>
#include <folv/core/text.hpp>

#include "folvane/logging/logging.hpp"
#include "folvane/startup/app_context.hpp"
#include "folvane/startup/config_dir.hpp"
#include "folvane/startup/telemetry_consent.hpp"

namespace folvane {
namespace {

constexpr const char* kTarget = "folvane_lib";

std::mutex installed_mutex;
std::shared_ptr<const CrashReportClient> installed;

// Returns a shared copy, so the lock is not held while sending and the client outlives a guard
// destroyed meanwhile.
std::shared_ptr<const CrashReportClient> installed_client() {
  std::lock_guard lock(installed_mutex);
  return installed;
}

// Unicode white space at both ends, as the DSN's blank test counts it.
bool blank(std::string_view text) { return folv::core::text::trim(text).empty(); }

}  // namespace

CrashReportGuard::CrashReportGuard(std::shared_ptr<const CrashReportClient> client) : client_(std::move(client)) {
  std::lock_guard lock(installed_mutex);
  installed = client_;
}

CrashReportGuard::~CrashReportGuard() {
  // A guard without a client, as after a move, leaves installed alone.
  if (!client_) return;
  std::lock_guard lock(installed_mutex);
  // A later guard may have installed another client, which must stay.
  if (installed == client_) installed.reset();
}

std::optional<CrashReportGuard> init_crash_reporting() {
  const char* variable = std::getenv(kCrashReportDsnVariable);
  // A missing, non-UTF-8 or blank variable ends here without a log line; the later refusals log
  // their reason.
  if (variable == nullptr || !folv::core::is_valid_utf8(variable) || blank(variable)) return std::nullopt;

  const auto folder = config_dir();
  // Consent comes before parsing, so without it a faulty DSN is not reported.
  const std::expected<bool, std::string> consent =
      folder ? load_telemetry_consent(*folder)
             : std::expected<bool, std::string>(std::unexpected("No user config directory is available"));
  if (!consent) {
    logger(kTarget)->error("crash reporting stays off: {}", consent.error());
    return std::nullopt;
  }
  if (!*consent) {
    logger(kTarget)->info("crash reporting disabled (no telemetry.json opt-in) \u2013 skipping Sentry init");
    return std::nullopt;
  }
  auto dsn = parse_dsn(variable);
  if (!dsn) {
    logger(kTarget)->warn("crash reporting stays off: {} is not a valid DSN ({})", kCrashReportDsnVariable,
                          dsn.error());
    return std::nullopt;
  }
  auto client =
      std::make_shared<const CrashReportClient>(CrashReportOptions{.dsn = std::move(*dsn), .release = release_name()});
  CrashReportGuard guard(std::move(client));
  logger(kTarget)->info("Sentry/GlitchTip crash reporting initialised");
  return guard;
}

void report_unhandled_failure(std::string_view type, std::string_view what) {
  if (const auto client = installed_client()) (void)client->send(client->failure_event(type, what));
}

}  // namespace folvane
