#include "folvane/startup/crash_reporting.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "folvane/runtime/runtime.hpp"
#include "folvane/startup/startup.hpp"
#include "log_capture.hpp"
#include "platform/window_harness.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
using folv::core::Json;
using folv::core::testing::LogCapture;
using folv::core::testing::ScopedEnv;
using namespace std::chrono_literals;

// An HTTP listener on a loopback port that answers every request with 200 and keeps
// what it received.
class LoopbackListener {
 public:
  struct Request {
    std::string head;
    std::string body;
  };

  LoopbackListener() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(socket_, 8);
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackListener() {
    stop_ = true;
    thread_.join();
    ::close(socket_);
  }

  int port() const { return port_; }
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd fd{socket_, POLLIN, 0};
      if (::poll(&fd, 1, 50) <= 0) continue;
      const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string data;
      char buffer[4096];
      std::size_t wanted = std::string::npos;
      while (wanted == std::string::npos || data.size() < wanted) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
        if (const auto end = data.find("\r\n\r\n"); end != std::string::npos && wanted == std::string::npos) {
          const auto at = data.find("Content-Length: ");
          wanted = end + 4 + (at != std::string::npos && at < end ? std::stoul(data.substr(at + 16)) : 0);
        }
      }
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
      ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(client);
      const auto end = data.find("\r\n\r\n");
      std::lock_guard lock(mutex_);
      requests_.push_back({data.substr(0, end), end == std::string::npos ? "" : data.substr(end + 4)});
    }
  }

  int socket_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
};

void write_consent(const fs::path& config, const std::string& text) {
  fs::create_directories(config / "folvane");
  std::ofstream(config / "folvane" / "telemetry.json") << text;
}

TEST(CrashReporting, StaysOffWithoutADsnOrConsentAndSendsNothing) {
  LoopbackListener listener;
  const std::string dsn = "http://public@127.0.0.1:" + std::to_string(listener.port()) + "/42";
  const struct {
    std::optional<std::string> variable;
    std::optional<std::string> consent;
    bool on;
    std::string log;  // the one line logged, its start; empty for none
  } cases[] = {
      {std::nullopt, "{\"crash_reporting_enabled\":true}", false, ""},
      // A blank variable reads no consent: the broken file is not reported.
      {" \t\u3000", "{", false, ""},
      {dsn, std::nullopt, false, "crash reporting disabled (no telemetry.json opt-in) \u2013 skipping Sentry init"},
      {dsn, "{\"crash_reporting_enabled\":false}", false,
       "crash reporting disabled (no telemetry.json opt-in) \u2013 skipping Sentry init"},
      {dsn, "{", false, "crash reporting stays off: Invalid JSON in "},
      {"not a dsn", "{\"crash_reporting_enabled\":true}", false, "crash reporting stays off: FOLVANE_SENTRY_DSN is"},
      {"http://public@example.com/42", "{\"crash_reporting_enabled\":true}", false,
       "crash reporting stays off: FOLVANE_SENTRY_DSN is"},
      {"  " + dsn + " ", "{\"crash_reporting_enabled\":true}", true, "Sentry/GlitchTip crash reporting initialised"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    if (c.consent) write_consent(dir.path(), *c.consent);
    ScopedEnv config("XDG_CONFIG_HOME", dir.path().string());
    ScopedEnv variable(kCrashReportDsnVariable, c.variable);
    LogCapture log({"folvane_lib"});
    const auto guard = init_crash_reporting();
    EXPECT_EQ(guard.has_value(), c.on) << c.variable.value_or("(unset)");
    const auto lines = log.lines();
    if (c.log.empty()) {
      EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
      ASSERT_EQ(lines.size(), 1u) << c.log;
      EXPECT_TRUE(lines[0].starts_with(c.log)) << lines[0];
      EXPECT_EQ(lines[0].find("public"), std::string::npos) << "the key is shown: " << lines[0];
    }
  }
  EXPECT_TRUE(listener.requests().empty());
}

TEST(CrashReporting, AFailureNobodyHandlesSendsOneScrubbedReport) {
  LoopbackListener listener;
  testing::TempDir dir;
  write_consent(dir.path() / "config", "{\"crash_reporting_enabled\":true}");
  const std::string dsn = "http://public@127.0.0.1:" + std::to_string(listener.port()) + "/base/42";
  const auto code = testing::run_in_child(
      [&] {
        ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        ::setenv(kCrashReportDsnVariable, dsn.c_str(), 1);
        ::freopen("/dev/null", "w", stderr);
        run({.build_states = [](ManagedStates&) -> std::expected<void, std::string> {
          std::thread([] { throw std::runtime_error("lost reading /home/someone/jobs/a.pdf"); }).join();
          return {};
        }});
      },
      60s);
  EXPECT_EQ(code, 101);

  const auto requests = listener.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& [head, body] = requests[0];
  EXPECT_TRUE(head.starts_with("POST /base/api/42/envelope/ HTTP/1.1")) << head;
  EXPECT_NE(head.find("sentry_key=public"), std::string::npos) << head;
  EXPECT_NE(head.find("Content-Type: application/x-sentry-envelope"), std::string::npos);

  // The envelope: its header, the item's header and the event, a line each.
  std::vector<Json> lines;
  std::istringstream in(body);
  for (std::string line; std::getline(in, line);) lines.push_back(folv::core::parse_json(line).value());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["dsn"], dsn);
  EXPECT_EQ(lines[1]["type"], "event");
  const Json& event = lines[2];
  EXPECT_EQ(lines[0]["event_id"], event["event_id"]);
  EXPECT_EQ(event["release"], "folvane@0.5.6");
  EXPECT_EQ(event["environment"], "production");
  EXPECT_EQ(event["level"], "fatal");
  const Json& exception = event["exception"]["values"][0];
  EXPECT_EQ(exception["type"], "std::runtime_error");
  EXPECT_EQ(exception["value"], "lost reading <path>");
  EXPECT_EQ(exception["mechanism"]["handled"], false);
  EXPECT_FALSE(exception["stacktrace"]["frames"].empty());
  EXPECT_EQ(body.find("/home/someone"), std::string::npos);
  EXPECT_FALSE(event.contains("server_name"));
}

// Polls until the listener holds `count` requests or five seconds have passed.
std::vector<LoopbackListener::Request> wait_for_requests(const LoopbackListener& listener, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (listener.requests().size() < count && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  return listener.requests();
}

TEST(CrashReporting, EachFailedTaskSendsOneReportNamingTheTaskAndKeepsItsErrorReply) {
  LoopbackListener listener;
  testing::TempDir dir;
  write_consent(dir.path(), "{\"crash_reporting_enabled\":true}");
  ScopedEnv config("XDG_CONFIG_HOME", dir.path().string());
  ScopedEnv variable(kCrashReportDsnVariable, "http://public@127.0.0.1:" + std::to_string(listener.port()) + "/42");
  Runtime runtime({.async_threads = 1});
  {
    LogCapture log({"folvane_lib"});
    const auto guard = init_crash_reporting();
    ASSERT_TRUE(guard);
    auto outcome =
        runtime.spawn_blocking("job_export", [] { throw std::runtime_error("lost /home/someone/out.pdf"); }).join();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message(), "lost /home/someone/out.pdf");
    EXPECT_TRUE(runtime.spawn("fine", [] { return 1; }).join().has_value());
    ASSERT_EQ(wait_for_requests(listener, 1).size(), 1u);
  }
  // Reporting off: a failing task sends nothing.
  EXPECT_FALSE(runtime.spawn("preview_plan", [] { throw std::runtime_error("no plan"); }).join().has_value());
  std::this_thread::sleep_for(200ms);

  const auto requests = listener.requests();
  ASSERT_EQ(requests.size(), 1u);
  std::istringstream envelope(requests[0].body);
  std::string line;
  for (int i = 0; i < 3; ++i) std::getline(envelope, line);
  const Json event = folv::core::parse_json(line).value();
  EXPECT_EQ(event["tags"]["task"], "job_export");
  const Json& exception = event["exception"]["values"][0];
  EXPECT_EQ(exception["type"], "std::runtime_error");
  EXPECT_EQ(exception["value"], "lost <path>");
  EXPECT_EQ(event["release"], "folvane@0.5.6");
}

TEST(CrashReportDsn, ParsesTheEndpointAndKeepsTheKeyOutOfErrors) {
  const auto dsn = parse_dsn("https://k3y@reports.example.com:8443/sub/7");
  ASSERT_TRUE(dsn);
  EXPECT_EQ(dsn->public_key, "k3y");
  EXPECT_EQ(dsn->envelope_url, "https://reports.example.com:8443/sub/api/7/envelope/");
  EXPECT_EQ(parse_dsn("https://k3y:old-secret@example.com/7")->public_key, "k3y");
  for (const char* bad : {"https://example.com/7", "https://k3y@example.com/", "ftp://k3y@example.com/7",
                          "http://k3y@example.com/7", "k3y@example.com/7"}) {
    const auto refused = parse_dsn(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().find("k3y"), std::string::npos) << refused.error();
  }
}

}  // namespace
}  // namespace folvane
