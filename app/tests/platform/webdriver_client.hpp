// A small WebDriver client for tests that drive the installed program: it runs a
// WebKitWebDriver server, opens a session that starts the program, and offers the few
// commands a test needs. HTTP/1.1 over a plain socket to 127.0.0.1, one connection per
// request; every wait is bounded and every failure is a readable text.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>

#include <folv/core/json.hpp>

namespace folvane::testing {

template <class T>
using Result = std::expected<T, std::string>;

using Clock = std::chrono::steady_clock;

// A file descriptor, closed with the object.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

inline int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on `fd` until the deadline; false when it passed first.
inline bool poll_until(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, remaining_ms(deadline));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

struct HttpResponse {
  int status = 0;
  std::string body;
};

namespace detail {

inline std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

inline bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// A chunked body's data; none while more bytes are needed.
inline std::optional<Result<std::string>> decode_chunked(std::string_view data) {
  constexpr std::size_t kMaxChunk = std::size_t(1) << 30;
  std::string body;
  std::size_t at = 0;
  for (;;) {
    const std::size_t eol = data.find("\r\n", at);
    if (eol == std::string_view::npos) return std::nullopt;
    const std::string_view line = trim(data.substr(at, eol - at).substr(0, data.substr(at, eol - at).find(';')));
    std::size_t size = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
    if (line.empty() || error != std::errc{} || end != line.data() + line.size() || size > kMaxChunk) {
      return std::unexpected(fmt::format("bad chunk size line '{}'", data.substr(at, eol - at)));
    }
    at = eol + 2;
    if (size == 0) {
      // Trailer fields, up to an empty line.
      for (;;) {
        const std::size_t next = data.find("\r\n", at);
        if (next == std::string_view::npos) return std::nullopt;
        if (next == at) return body;
        at = next + 2;
      }
    }
    if (data.size() - at < size + 2) return std::nullopt;
    if (data.substr(at + size, 2) != "\r\n")
      return std::unexpected(std::string("a chunk's data is not followed by CRLF"));
    body.append(data.substr(at, size));
    at += size + 2;
  }
}

}  // namespace detail

// The response in the bytes read so far: none while more are needed. `at_end` says the
// peer closed the connection, so a body without framing ends there.
inline std::optional<Result<HttpResponse>> parse_http_response(std::string_view data, bool at_end) {
  const auto incomplete = [&](std::string_view what) -> std::optional<Result<HttpResponse>> {
    if (!at_end) return std::nullopt;
    return std::unexpected(fmt::format("the connection closed {}", what));
  };
  const std::size_t head_end = data.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return incomplete("before the end of the headers");
  const std::string_view head = data.substr(0, head_end);
  const std::string_view rest = data.substr(head_end + 4);

  const std::string_view status_line = head.substr(0, head.find("\r\n"));
  int status = 0;
  if (!status_line.starts_with("HTTP/1.") || status_line.size() < 12 || status_line[8] != ' ' ||
      std::from_chars(status_line.data() + 9, status_line.data() + 12, status).ptr != status_line.data() + 12) {
    return std::unexpected(fmt::format("bad status line '{}'", status_line));
  }

  bool chunked = false;
  std::optional<std::size_t> length;
  for (std::size_t at = status_line.size(); at < head.size();) {
    at += 2;  // the CRLF before the field
    const std::size_t end = std::min(head.find("\r\n", at), head.size());
    const std::string_view field = head.substr(at, end - at);
    at = end;
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) return std::unexpected(fmt::format("bad header field '{}'", field));
    const std::string_view name = detail::trim(field.substr(0, colon));
    const std::string_view value = detail::trim(field.substr(colon + 1));
    if (detail::iequals(name, "Transfer-Encoding")) {
      chunked = value.size() >= 7 && detail::iequals(value.substr(value.size() - 7), "chunked");
    } else if (detail::iequals(name, "Content-Length")) {
      std::size_t n = 0;
      if (std::from_chars(value.data(), value.data() + value.size(), n).ptr != value.data() + value.size() ||
          value.empty()) {
        return std::unexpected(fmt::format("bad Content-Length '{}'", value));
      }
      length = n;
    }
  }

  if (chunked) {
    auto body = detail::decode_chunked(rest);
    if (!body) return incomplete("inside the chunked body");
    if (!*body) return std::unexpected(body->error());
    return HttpResponse{status, std::move(**body)};
  }
  if (length) {
    if (rest.size() < *length) return incomplete(fmt::format("after {} of {} body bytes", rest.size(), *length));
    return HttpResponse{status, std::string(rest.substr(0, *length))};
  }
  if (!at_end) return std::nullopt;
  return HttpResponse{status, std::string(rest)};
}

// One request to 127.0.0.1:`port`, answered within `timeout`. A non-empty body is sent as JSON.
inline Result<HttpResponse> http_request(std::uint16_t port, std::string_view method, std::string_view target,
                                         std::string_view body, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  const auto failed = [&](std::string_view what) {
    return std::unexpected(fmt::format("{} {}: {}", method, target, what));
  };
  Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return failed(fmt::format("socket: {}", std::strerror(errno)));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return failed(fmt::format("connect: {}", std::strerror(errno)));
    if (!poll_until(socket.get(), POLLOUT, deadline)) return failed("connect timed out");
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) return failed(fmt::format("connect: {}", std::strerror(error)));
  }

  std::string request =
      fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\nAccept: application/json\r\n", method,
                  target, port);
  if (!body.empty()) {
    request += fmt::format("Content-Type: application/json; charset=utf-8\r\nContent-Length: {}\r\n", body.size());
  }
  request += "\r\n";
  request += body;
  for (std::size_t sent = 0; sent < request.size();) {
    if (!poll_until(socket.get(), POLLOUT, deadline)) return failed("sending timed out");
    const ssize_t n = ::send(socket.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN && errno != EINTR) return failed(fmt::format("send: {}", std::strerror(errno)));
    if (n > 0) sent += static_cast<std::size_t>(n);
  }

  std::string data;
  char buffer[16384];
  for (;;) {
    if (!poll_until(socket.get(), POLLIN, deadline)) {
      return failed(fmt::format("no complete answer within {} ms ({} bytes read)", timeout.count(), data.size()));
    }
    const ssize_t n = ::recv(socket.get(), buffer, sizeof buffer, 0);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return failed(fmt::format("recv: {}", std::strerror(errno)));
    }
    data.append(buffer, static_cast<std::size_t>(n));
    if (auto response = parse_http_response(data, n == 0)) {
      if (!*response) return failed(response->error());
      return std::move(**response);
    }
  }
}

// A WebDriver command: the "value" of its answer, or the error it reported.
inline Result<folv::core::Json> webdriver_command(std::uint16_t port, std::string_view method,
                                                  const std::string& target, const folv::core::Json* body,
                                                  std::chrono::milliseconds timeout) {
  auto response = http_request(port, method, target, body ? folv::core::write_json(*body) : "", timeout);
  if (!response) return std::unexpected(response.error());
  auto answer = folv::core::parse_json(response->body);
  if (!answer || !answer->is_object() || !answer->contains("value")) {
    return std::unexpected(fmt::format("{} {}: HTTP {} with '{}'", method, target, response->status, response->body));
  }
  folv::core::Json value = std::move((*answer)["value"]);
  if (response->status != 200) {
    const auto text = [&](const char* key) {
      return value.is_object() && value.contains(key) && value[key].is_string() ? value[key].get<std::string>() : "";
    };
    return std::unexpected(
        fmt::format("{} {}: HTTP {}, {}: {}", method, target, response->status, text("error"), text("message")));
  }
  return value;
}

// The processes whose parent is `parent`, as /proc lists them.
inline std::vector<pid_t> child_processes(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    pid_t pid = 0;
    const std::string name = entry.path().filename().string();
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ptr != name.data() + name.size()) continue;
    // Read with plain calls: the process may end while it is read, and a stream would
    // throw on the failed read.
    const Fd file(::open((entry.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC));
    char buffer[1024];
    const ssize_t size = file.valid() ? ::read(file.get(), buffer, sizeof buffer) : -1;
    if (size <= 0) continue;
    const std::string stat(buffer, static_cast<std::size_t>(size));
    // "pid (command) state ppid ...": the command may hold spaces and parentheses.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) continue;
    const std::string_view tail = std::string_view(stat).substr(close + 4);
    pid_t ppid = 0;
    std::from_chars(tail.data(), tail.data() + tail.size(), ppid);
    if (ppid == parent) children.push_back(pid);
  }
  return children;
}

// Watches a process that need not be this one's child, through a pidfd, so a reused pid
// cannot be mistaken for it.
class ProcessWatch {
 public:
  explicit ProcessWatch(pid_t pid) : fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
  bool valid() const { return fd_.valid(); }
  bool running() const { return fd_.valid() && !poll_until(fd_.get(), POLLIN, Clock::now()); }
  // True when the process ended within `timeout`.
  bool ended_within(std::chrono::milliseconds timeout) const {
    return fd_.valid() && poll_until(fd_.get(), POLLIN, Clock::now() + timeout);
  }

 private:
  Fd fd_;
};

// A WebKitWebDriver server on a free local port, in a process group of its own with the
// programs it starts. The destructor ends the group and reaps the server.
class WebDriverServer {
 public:
  // Starts the server with the environment `env` ("NAME=value" entries), its output and
  // that of the programs it starts appended to `log`, and waits until it is ready.
  static Result<std::unique_ptr<WebDriverServer>> start(const std::vector<std::string>& env,
                                                        const std::filesystem::path& log,
                                                        std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string why = "it was not started";
    // A port found free may be taken before the server binds it; a few tries cover that.
    for (int attempt = 0; attempt < 3 && Clock::now() < deadline; ++attempt) {
      auto port = free_port();
      if (!port) return std::unexpected(port.error());
      auto server = spawn(env, log, *port);
      if (!server) return std::unexpected(server.error());
      auto ready = (*server)->wait_ready(deadline);
      if (ready) return std::move(*server);
      why = ready.error();
    }
    return std::unexpected(fmt::format("WebKitWebDriver did not become ready: {}", why));
  }

  ~WebDriverServer() {
    const ProcessWatch watch(pid_);
    ::kill(-pid_, SIGTERM);
    watch.ended_within(std::chrono::seconds(5));
    // The unreaped server holds its pid, so the group's id still names only this group.
    ::kill(-pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  WebDriverServer(const WebDriverServer&) = delete;
  WebDriverServer& operator=(const WebDriverServer&) = delete;

  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }

  // The running program the server started from `binary`.
  Result<pid_t> started_program(const std::filesystem::path& binary) const {
    std::error_code error;
    const auto wanted = std::filesystem::canonical(binary, error);
    for (const pid_t child : child_processes(pid_)) {
      const auto exe = std::filesystem::read_symlink(fmt::format("/proc/{}/exe", child), error);
      if (!error && exe == wanted) return child;
    }
    return std::unexpected(fmt::format("no process of {} runs under the WebDriver server", binary.string()));
  }

 private:
  WebDriverServer(pid_t pid, std::uint16_t port) : pid_(pid), port_(port) {}

  static Result<std::uint16_t> free_port() {
    Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (!socket.valid() || ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return std::unexpected(fmt::format("no free local port: {}", std::strerror(errno)));
    }
    return ntohs(address.sin_port);
  }

  static Result<std::unique_ptr<WebDriverServer>> spawn(const std::vector<std::string>& env,
                                                        const std::filesystem::path& log, std::uint16_t port) {
    const std::string port_arg = fmt::format("--port={}", port);
    const char* argv[] = {"WebKitWebDriver", port_arg.c_str(), nullptr};
    std::vector<char*> envp;
    for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int error =
        ::posix_spawnp(&pid, "WebKitWebDriver", &actions, &attributes, const_cast<char**>(argv), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return std::unexpected(fmt::format("cannot start WebKitWebDriver: {}", std::strerror(error)));
    return std::unique_ptr<WebDriverServer>(new WebDriverServer(pid, port));
  }

  // Polls GET /status until the server says it is ready.
  Result<void> wait_ready(Clock::time_point deadline) {
    std::string last = "no answer";
    const ProcessWatch watch(pid_);
    while (Clock::now() < deadline) {
      if (watch.valid() && !watch.running()) return std::unexpected(fmt::format("it exited ({})", last));
      const auto budget = std::chrono::milliseconds(std::min(1000, remaining_ms(deadline)));
      auto status = webdriver_command(port_, "GET", "/status", nullptr, budget);
      if (status && status->is_object() && status->contains("ready") && (*status)["ready"] == true) return {};
      last = status ? folv::core::write_json(*status) : status.error();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::unexpected(fmt::format("not ready in time ({})", last));
  }

  pid_t pid_;
  std::uint16_t port_;
};

// A WebDriver session: the server starts the program when it opens and ends it when it
// is deleted (by `close` or the destructor).
class WebDriverSession {
 public:
  static Result<WebDriverSession> open(const WebDriverServer& server, const std::filesystem::path& binary,
                                       const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
    folv::core::Json options = {{"binary", binary.string()}, {"args", args}};
    const folv::core::Json body = {{"capabilities", {{"alwaysMatch", {{"webkitgtk:browserOptions", options}}}}}};
    auto value = webdriver_command(server.port(), "POST", "/session", &body, timeout);
    if (!value) return std::unexpected(value.error());
    if (!value->contains("sessionId") || !(*value)["sessionId"].is_string()) {
      return std::unexpected(fmt::format("POST /session: no session id in {}", folv::core::write_json(*value)));
    }
    return WebDriverSession(server.port(), (*value)["sessionId"].get<std::string>());
  }

  WebDriverSession(WebDriverSession&& other) noexcept
      : port_(other.port_), id_(std::exchange(other.id_, std::nullopt)), timeout_(other.timeout_) {}
  WebDriverSession& operator=(WebDriverSession&&) = delete;
  ~WebDriverSession() { (void)close(); }

  // The time each command may take.
  void set_command_timeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

  // Runs `script` as a function body with `args`; what it returns, as JSON.
  Result<folv::core::Json> execute(std::string_view script, folv::core::Json args = folv::core::Json::array()) {
    const folv::core::Json body = {{"script", script}, {"args", std::move(args)}};
    return command("POST", "/execute/sync", &body);
  }

  // The reference of the first element matching the CSS `selector`.
  Result<std::string> find(std::string_view selector) {
    const folv::core::Json body = {{"using", "css selector"}, {"value", selector}};
    auto value = command("POST", "/element", &body);
    if (!value) return std::unexpected(value.error());
    constexpr char kElementKey[] = "element-6066-11e4-a52e-4f735466cecf";
    if (!value->is_object() || !value->contains(kElementKey)) {
      return std::unexpected(
          fmt::format("find '{}': no element reference in {}", selector, folv::core::write_json(*value)));
    }
    return (*value)[kElementKey].get<std::string>();
  }

  Result<void> clear(const std::string& element) {
    return done(command("POST", "/element/" + element + "/clear", &kEmpty));
  }

  Result<void> send_keys(const std::string& element, std::string_view text) {
    const folv::core::Json body = {{"text", text}};
    return done(command("POST", "/element/" + element + "/value", &body));
  }

  Result<void> click(const std::string& element) {
    return done(command("POST", "/element/" + element + "/click", &kEmpty));
  }

  // The page as the window shows it, as PNG bytes.
  Result<std::string> screenshot() {
    auto value = command("GET", "/screenshot", nullptr);
    if (!value) return std::unexpected(value.error());
    if (!value->is_string()) return std::unexpected(std::string("screenshot: no image in the reply"));
    const std::string text = value->get<std::string>();
    std::string png(text.size() / 4 * 3, '\0');
    const int size =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(png.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (size < 0) return std::unexpected(std::string("screenshot: the image is not base64"));
    // The decoder counts the padding as bytes.
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    png.resize(static_cast<std::size_t>(size) - padding);
    return png;
  }

  // Deletes the session; the server then ends the program.
  Result<void> close() {
    if (!id_) return {};
    const std::string target = "/session/" + *std::exchange(id_, std::nullopt);
    return done(webdriver_command(port_, "DELETE", target, nullptr, timeout_));
  }

 private:
  WebDriverSession(std::uint16_t port, std::string id) : port_(port), id_(std::move(id)) {}

  Result<folv::core::Json> command(std::string_view method, const std::string& path, const folv::core::Json* body) {
    if (!id_) return std::unexpected(std::string("the session is closed"));
    return webdriver_command(port_, method, "/session/" + *id_ + path, body, timeout_);
  }

  static Result<void> done(const Result<folv::core::Json>& value) {
    if (!value) return std::unexpected(value.error());
    return {};
  }

  static inline const folv::core::Json kEmpty = folv::core::Json::object();

  std::uint16_t port_;
  std::optional<std::string> id_;
  std::chrono::milliseconds timeout_{10'000};
};

}  // namespace folvane::testing
