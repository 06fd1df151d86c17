/*
 * Deletes the temporary files that ended processes left beside a target file. A name is parsed
 * into the target name and process id it carries, and a file goes only when both the name matches
 * and that process is gone.
 */
#include "folv/io/stale_temporaries.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>
#include <vector>

namespace folv::io {

namespace fs = std::filesystem;

// Splits from the right, so the target name may hold dots itself: ".a.txt.412.7.tmp" gives "a.txt"
// and 412, with 7 as the counter.
std::optional<TemporaryName> read_temporary_name(std::string_view name) {
  if (name.size() < 5 || !name.starts_with('.') || !name.ends_with(".tmp")) return std::nullopt;
  std::string_view body = name.substr(1, name.size() - 1 - 4);
  const std::size_t counter_dot = body.rfind('.');
  if (counter_dot == std::string_view::npos) return std::nullopt;
  const std::string_view counter = body.substr(counter_dot + 1);
  if (counter.empty() || counter.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  body = body.substr(0, counter_dot);
  const std::size_t pid_dot = body.rfind('.');
  if (pid_dot == std::string_view::npos) return std::nullopt;
  const auto pid = read_process_id(body.substr(pid_dot + 1));
  if (!pid) return std::nullopt;
  return TemporaryName{body.substr(0, pid_dot), *pid};
}

// Zero and negative numbers are refused because kill() takes them as process groups.
std::optional<pid_t> read_process_id(std::string_view text) {
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

// Signal 0 only tests for existence. Failing with EPERM means the process lives under another
// user, so only ESRCH counts as ended.
bool process_ended(pid_t pid) { return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH; }

void remove_stale_temporaries(const fs::path& target) {
  const std::string target_name = target.filename().string();
  std::error_code error;
  fs::directory_iterator it(target.parent_path(), error);
  std::vector<fs::path> stale;
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    const auto found = read_temporary_name(name);
    std::error_code ignored;
    if (found && found->target_name == target_name && it->is_regular_file(ignored) && process_ended(found->process))
      stale.push_back(it->path());
  }
  // Unlinked after the walk, so the directory does not change while it is iterated.
  for (const fs::path& path : stale) ::unlink(path.c_str());
}

}  // namespace folv::io
