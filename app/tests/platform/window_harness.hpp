// For tests that open windows: an X display (the caller's, else a private Xvfb) and
// a forked child process with a bounded wait for its exit code.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "required_tool.hpp"

extern char** environ;

namespace folvane::testing {

// A pid's exit code, waiting at most `timeout`; the process is killed when it
// overstays. None when it was killed or died from a signal.
inline std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds timeout) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd fd{pidfd, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(timeout.count()));
    ::close(pidfd);
    if (ready <= 0) ::kill(pid, SIGKILL);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
}

// An X display for the test: a private Xvfb for as long as this object lives, on the
// display number it chose itself (-displayfd), so that no other server can be in its
// way; $DISPLAY only when Xvfb cannot be started. `name()` is empty when neither can be had.
class TestDisplay {
 public:
  TestDisplay() {
    start_private_server();
    if (!name_.empty()) return;
    if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != '\0') name_ = display;
  }
  ~TestDisplay() {
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      wait_exit(server_, std::chrono::seconds(30));
    }
  }
  TestDisplay(const TestDisplay&) = delete;
  TestDisplay& operator=(const TestDisplay&) = delete;

  const std::string& name() const { return name_; }

 private:
  void start_private_server() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const std::string fd_text = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",        "-displayfd", fd_text.c_str(), "-screen", "0",
                          "1280x800x24", "-nolisten",  "tcp",           nullptr};
    // The server writes nothing to the test's output: a server outliving a test that died
    // would otherwise hold the test runner's pipe open.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    if (::posix_spawnp(&server_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) server_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (server_ > 0) {
      pollfd fd{fds[0], POLLIN, 0};
      char number[16] = {};
      // A busy machine may take long to start the server; it writes the number when ready.
      if (::poll(&fd, 1, 120'000) > 0 && ::read(fds[0], number, sizeof number - 1) > 0) {
        name_ = ":" + std::string(number, std::strcspn(number, "\n"));
      }
    }
    ::close(fds[0]);
  }

  std::string name_;
  pid_t server_ = -1;
};

// For a child that opens windows: the display, and the user's data, cache and
// configuration folders under `dir` ("", "cache", "config").
inline void use_test_display_and_folders(const std::string& display, const std::filesystem::path& dir) {
  ::setenv("DISPLAY", display.c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
}

// Runs `body` in a forked child, which must end the process itself; its exit code.
inline std::optional<int> run_in_child(const std::function<void()>& body, std::chrono::milliseconds timeout) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(99);
  }
  return pid > 0 ? wait_exit(pid, timeout) : std::nullopt;
}

}  // namespace folvane::testing
