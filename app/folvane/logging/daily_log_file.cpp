/*
 * Turns to a new file when a text's time reaches the next UTC midnight: `open_day` prunes the
 * folder, closes the old file and opens the new one. `next_day_` and the optional `file_` carry
 * the state between writes; an empty `file_` means that texts are dropped until that midnight. The
 * opening and writing path takes no lock, so its caller must keep it to one thread at a time.
 */
#include "folvane/logging/daily_log_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace folvane {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::system_clock;

// Creation time where the file system records it, else the last write.
std::int64_t birth_time_ns(const fs::path& file) {
  struct statx st {};
  // A file that cannot be examined gets time 0, so it sorts as the oldest and is the first to be
  // pruned.
  if (::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &st) != 0) return 0;
  const auto& t = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
  return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

void report(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace

std::expected<DailyLogFile, std::string> DailyLogFile::open(Options options, Clock::time_point now) {
  DailyLogFile file(std::move(options));
  if (auto error = file.open_day(now)) return std::unexpected(std::move(*error));
  return file;
}

void DailyLogFile::write(Clock::time_point time, std::string_view text) {
  if (time >= next_day_) {
    if (auto error = open_day(time)) report(*error + "; the log file stops until the next day");
  }
  if (!file_) return;
  if (const int error = folv::io::write_all(file_->get(), text); error != 0) {
    // A full disk, say: once said, the rest of the day is not written, rather than
    // failing on every batch, and the next day's file is tried afresh.
    report(fmt::format("Cannot write the log file {}: {}; the log file stops until the next day",
                       path_.string(), std::generic_category().message(error)));
    file_.reset();
  }
}

std::uintmax_t DailyLogFile::bytes_on(std::chrono::sys_days day) const {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file_for(day), ec);
  // On failure `file_size` returns the largest value of its type, which a caller adding up bytes
  // would take for a full file.
  return ec ? 0 : size;
}

fs::path DailyLogFile::file_for(Clock::time_point time) const {
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(time)};
  return options_.folder / fmt::format("{}.{:04}-{:02}-{:02}.{}", options_.prefix, static_cast<int>(day.year()),
                                       static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()),
                                       options_.suffix);
}

void DailyLogFile::prune(const Options& options) {
  std::error_code ec;
  std::vector<std::pair<std::int64_t, fs::path>> files;
  // The error-code forms do not throw; an error ends the loop, and nothing is removed on the
  // strength of a partial list.
  for (fs::directory_iterator it(options.folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
    if (!name.starts_with(options.prefix) || !name.ends_with(options.suffix)) continue;
    files.emplace_back(birth_time_ns(it->path()), it->path());
  }
  if (ec) {
    report(fmt::format("Cannot list the log directory {}: {}", options.folder.string(), ec.message()));
    return;
  }
  // A `max_files` of 0 means no limit.
  if (options.max_files == 0 || files.size() < options.max_files) return;
  std::ranges::sort(files);
  // Leaves room for the file about to be opened: with 9 files and a maximum of 7, 9 - 6 = 3 are
  // removed, and the 6 left plus the new one make 7.
  const std::size_t excess = files.size() - (options.max_files - 1);
  for (std::size_t i = 0; i < excess; ++i) {
    std::error_code remove_ec;
    if (!fs::remove(files[i].second, remove_ec)) {
      report(fmt::format("Cannot remove the old log file {}: {}", files[i].second.string(), remove_ec.message()));
    }
  }
}

std::optional<std::string> DailyLogFile::open_day(Clock::time_point time) {
  prune(options_);
  file_.reset();
  // Set before the open can fail, so a failed day is not retried on each write. A time of 14:30
  // gives the coming midnight UTC.
  next_day_ = std::chrono::floor<std::chrono::days>(time) + std::chrono::days(1);
  const fs::path path = file_for(time);
  std::error_code ignored;
  fs::create_directories(options_.folder, ignored);  // in case it was removed while the program ran
  // Appending lets a program restarted on the same day continue that day's file; `O_CLOEXEC` keeps
  // the descriptor out of programs it executes.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    return fmt::format("Failed opening file {} for writing: {}", path.string(), std::generic_category().message(errno));
  }
  file_.emplace(fd);
  path_ = path;
  return std::nullopt;
}

}  // namespace folvane
