// A folder that turns unwritable while a test runs, for root as for anyone. Shared with the
// application's tests.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace folv::pdf::testing {

// The status of a body whose folder could not be made unwritable; tests skip on it.
inline constexpr int kCannotUnwrite = 77;

struct ChildOutcome {
  int status = -1;     // the body's result, kCannotUnwrite, or -1 when the child did not end normally
  std::string report;  // what the body put in its report
};

// Runs `body` in a child process. The function `body` receives takes the write permission
// from `folder` (false when it cannot), after which creating, renaming and removing files in
// it fail with EACCES: a child of root first becomes the unprivileged user 65534 and owns the
// folder, its parent folder opened to others, so the permission counts for it. The folder
// is writable again once the child has ended.
inline ChildOutcome in_unwritable_folder(
    const std::filesystem::path& folder,
    const std::function<int(const std::function<bool()>& make_unwritable, std::string& report)>& body) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    if (::geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
      if (::chmod(folder.parent_path().c_str(), 0755) != 0 || ::chown(folder.c_str(), kNobody, kNobody) != 0 ||
          ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        ::_exit(kCannotUnwrite);
      }
    }
    const auto make_unwritable = [&folder] { return ::chmod(folder.c_str(), 0555) == 0; };
    std::string report;
    const int status = body(make_unwritable, report);
    for (std::size_t done = 0; done < report.size();) {
      const ssize_t n = ::write(pipe_ends[1], report.data() + done, report.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(status);
  }
  ::close(pipe_ends[1]);
  ChildOutcome outcome;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) outcome.report.append(buffer, n);
  ::close(pipe_ends[0]);
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  ::chmod(folder.c_str(), 0755);
  return outcome;
}

}  // namespace folv::pdf::testing
