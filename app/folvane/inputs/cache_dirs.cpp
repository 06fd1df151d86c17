/*
 * Creates and names the cache folders and deletes old files from them. `cache_subdir` builds on
 * `cache_root`, so a missing base folder surfaces as the same error text from both. A sweep first
 * claims its turn in a process-wide registry and then makes one pass over the folder; `touch_file`
 * renews a file's last write, which is what that pass judges age by.
 */
#include "folvane/inputs/cache_dirs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include <fmt/format.h>

#include "folvane/files/local_data_dir.hpp"
#include "folvane/platform/app_cache_dir.hpp"

namespace folvane {
namespace fs = std::filesystem;

namespace {

// A folder that already exists is no error, so repeated calls are fine.
std::expected<fs::path, std::string> ensure_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    return std::unexpected(fmt::format("Cannot create cache directory {}: {}", dir.string(), ec.message()));
  }
  return dir;
}

std::chrono::system_clock::time_point last_write(const struct stat& st) {
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

}  // namespace

std::expected<fs::path, std::string> cache_root() {
  const auto base = local_data_dir();
  if (!base) return std::unexpected(std::string("No user cache directory is available"));
  return ensure_dir(*base / kProductFolder);
}

std::expected<fs::path, std::string> cache_subdir(std::string_view name) {
  auto root = cache_root();
  if (!root) return root;
  return ensure_dir(*root / name);
}

// Not a pure lookup: `cache_root` creates its folder on the way.
std::vector<fs::path> cache_folders() {
  std::vector<fs::path> folders;
  if (auto root = cache_root()) folders.push_back(std::move(*root));
  if (auto app = app_cache_dir()) folders.push_back(std::move(*app));
  return folders;
}

// Check and record happen under one lock, so of two threads asking for the same folder at once
// only one is told to sweep.
bool SweepRegistry::begin_sweep(const fs::path& folder, std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto [it, inserted] = last_sweep_.try_emplace(folder, now);
  if (inserted) return true;
  // The cast drops fractions: 1799.9 s counts as 1799 and is refused, 1800 s passes. A refusal
  // leaves the recorded time alone, so frequent calls do not postpone the next sweep.
  if (now < it->second || std::chrono::duration_cast<std::chrono::seconds>(now - it->second) < interval) {
    return false;
  }
  it->second = now;
  return true;
}

void remove_stale_files(const fs::path& folder, std::chrono::system_clock::time_point now) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that cannot be opened sets `ec`, so the loop body never runs; an error while
  // advancing ends the pass early.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const auto written = last_write(st);
    // A file dated in the future is kept, and so is one exactly 30 days old.
    if (now < written || now - written <= stale_file_age) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

void sweep_stale_cache_files(const fs::path& folder) {
  static SweepRegistry registry;
  // The interval uses the monotonic clock, which clock changes do not move; file ages need the
  // wall clock, as file times are kept in it.
  if (!registry.begin_sweep(folder, std::chrono::steady_clock::now())) return;
  remove_stale_files(folder, std::chrono::system_clock::now());
}

void touch_file(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  // The first entry is the access time, the second the last write; with these markers the zero
  // seconds are ignored.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  ::futimens(fd, times);
  ::close(fd);
}

}  // namespace folvane
