// Work run in a child process, for tests that limit what the process may take.
//
// A forked child would inherit the heap that earlier tests grew, and allocate within its free
// space whatever the limit on new address space: the work runs as the statement of a death
// test in the "threadsafe" style, which executes the test program again.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace folv::pdf::testing {

// Writes what `work` says to the standard error and ends the process with status 0, for
// the death test to match.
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
