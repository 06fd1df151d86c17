// Work run in a child process, for tests that limit what the process may take.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace folv::pdf::testing {

// What `work` says, run in a child process; empty when the child fails (a crash, an
// uncaught exception).
inline std::string child_report(const std::function<std::string()>& work) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    const std::string report = work();
    if (::write(pipe_ends[1], report.data(), report.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string report;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? report : std::string();
}

// Writes what `work` says to the standard error and ends the process with status 0: the
// statement of a death test whose output is the report. In the "threadsafe" style the
// test runs again in a fresh image of the program, with none of the memory that earlier
// tests left to the allocator.
[[noreturn]] inline void exit_with_report(const std::function<std::string()>& work) {
  const std::string report = work();
  if (::write(STDERR_FILENO, report.data(), report.size()) < 0) ::_exit(2);
  ::_exit(0);
}

// Lets this process take `room` bytes of address space beyond what it holds now.
inline void limit_address_space(std::uint64_t room) {
  std::uint64_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlimit limit{pages * static_cast<std::uint64_t>(::getpagesize()) + room, RLIM_INFINITY};
  ::setrlimit(RLIMIT_AS, &limit);
}

}  // namespace folv::pdf::testing
