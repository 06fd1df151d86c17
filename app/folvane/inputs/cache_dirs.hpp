// The cache root under the local application-data folder, its subfolders, and the
// sweep that keeps the swept subfolders free of files nobody has used for 30 days.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace folvane {

// "$XDG_DATA_HOME/Folvane", else "$HOME/.local/share/Folvane", created with its
// parents. Errors: "No user cache directory is available",
// "Cannot create cache directory {}: {}".
std::expected<std::filesystem::path, std::string> cache_root();

// `cache_root()` joined with `name`, created with its parents.
std::expected<std::filesystem::path, std::string> cache_subdir(std::string_view name);

// The folders whose files the program writes and reads back by name: the cache root
// (the input cache, the page's files, the proof pictures) and the application cache
// folder; one that cannot be named is left out.
std::vector<std::filesystem::path> cache_folders();

// Removes the plain files of `folder` (not its subfolders, not symbolic links) whose
// last write lies more than 30 days back; runs at most once per folder per 30
// minutes in this process. Never fails outward.
void sweep_stale_cache_files(const std::filesystem::path& folder);

// Sets the last-write time of an existing file to now; creates nothing, changes
// neither its contents nor its access time. Failures are ignored.
void touch_file(const std::filesystem::path& file);

// When each folder was last swept, on the monotonic clock.
class SweepRegistry {
 public:
  static constexpr std::chrono::seconds interval{1800};

  // Records `now` and returns true when `folder` has not been swept yet or its last
  // sweep began at least `interval` (in whole seconds) before `now`.
  bool begin_sweep(const std::filesystem::path& folder, std::chrono::steady_clock::time_point now);

 private:
  std::mutex mutex_;
  std::map<std::filesystem::path, std::chrono::steady_clock::time_point> last_sweep_;
};

// Files older than this (by last write) are swept.
inline constexpr std::chrono::seconds stale_file_age{2'592'000};

// One pass over `folder` with `now` as the current wall-clock time.
void remove_stale_files(const std::filesystem::path& folder, std::chrono::system_clock::time_point now);

}  // namespace folvane
