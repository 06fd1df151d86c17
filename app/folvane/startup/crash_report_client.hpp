// A small client of the crash-report service's protocol: the endpoint named by a DSN,
// and one event, passed through the scrubber, sent as an envelope over HTTP(S).
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include <folv/core/json.hpp>

namespace folvane {

// "{scheme}://{public key}@{host}[:port]/{path/}{project}". The key is a secret: it is
// sent in the authentication header and shown nowhere.
struct Dsn {
  std::string text;  // as configured; goes into the envelope header only
  std::string public_key;
  std::string envelope_url;  // "{scheme}://{host}[:port]/{path/}api/{project}/envelope/"
};

// Errors name what is wrong, never the key. Plain http only to a loopback host.
std::expected<Dsn, std::string> parse_dsn(std::string_view text);

struct CrashReportOptions {
  Dsn dsn;
  std::string release;
  std::string environment = "production";
  // Pending reports are given this long when the client shuts down or the process ends.
  std::chrono::milliseconds shutdown_timeout{2000};
};

class CrashReportClient {
 public:
  explicit CrashReportClient(CrashReportOptions options) : options_(std::move(options)) {}

  const CrashReportOptions& options() const { return options_; }

  // The event of a failure: its type and text, the failing thread's name and stack, the
  // release and the defaults above; a failure inside a task of the runtime carries the
  // task's name as the tag "task".
  folv::core::Json failure_event(std::string_view type, std::string_view value, std::string_view task = {}) const;

  // Scrubs the event and sends it, waiting at most the shutdown timeout; whether the
  // service accepted it.
  bool send(folv::core::Json event) const;

 private:
  CrashReportOptions options_;
};

}  // namespace folvane
