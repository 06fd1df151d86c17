/*
 * A log sink that writes one file per UTC day and removes the oldest files in its folder. Opening
 * the sink and logging the first message of a later day both go through open_day, which prunes,
 * opens the day's file and sets next_day_, the moment of the next change.
 */
#include "folvane/logging/daily_log_sink.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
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
  // A file whose times cannot be read gets 0, so it sorts as the oldest and is first in line for
  // removal.
  if (::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &st) != 0) return 0;
  const auto& t = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
  return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

void report(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace

DailyLogSink::DailyLogSink(Options options) : options_(std::move(options)) {}

std::expected<std::shared_ptr<DailyLogSink>, std::string> DailyLogSink::open(Options options, Clock::time_point now) {
  auto sink = std::make_shared<DailyLogSink>(std::move(options));
  // A failed file open throws spdlog_ex, which becomes an error value here.
  try {
    sink->open_day(now);
  } catch (const spdlog::spdlog_ex& e) {
    return std::unexpected(std::string(e.what()));
  }
  return sink;
}

fs::path DailyLogSink::file_for(Clock::time_point now) const {
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(now)};
  return options_.folder / fmt::format("{}.{:04}-{:02}-{:02}.{}", options_.prefix, static_cast<int>(day.year()),
                                       static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()),
                                       options_.suffix);
}

fs::path DailyLogSink::current_file() {
  std::lock_guard lock(mutex_);
  return file_.filename();
}

void DailyLogSink::prune(const Options& options) {
  std::error_code ec;
  std::vector<std::pair<std::int64_t, fs::path>> files;
  for (fs::directory_iterator it(options.folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code type_ec;
    // is_regular_file follows symbolic links, hence the second test to pass over links.
    if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
    if (!name.starts_with(options.prefix) || !name.ends_with(options.suffix)) continue;
    files.emplace_back(birth_time_ns(it->path()), it->path());
  }
  if (ec) {
    report(fmt::format("Cannot list the log directory {}: {}", options.folder.string(), ec.message()));
    return;
  }
  // A max_files of 0 means no limit.
  if (options.max_files == 0 || files.size() < options.max_files) return;
  std::ranges::sort(files);
  // One place is kept for the file about to be opened: with 7 files and max_files 7, excess is 7 -
  // 6 = 1 and the oldest goes.
  const std::size_t excess = files.size() - (options.max_files - 1);
  for (std::size_t i = 0; i < excess; ++i) {
    std::error_code remove_ec;
    if (!fs::remove(files[i].second, remove_ec)) {
      report(fmt::format("Cannot remove the old log file {}: {}", files[i].second.string(), remove_ec.message()));
    }
  }
}

void DailyLogSink::open_day(Clock::time_point now) {
  prune(options_);
  // The false means no truncation, so a restart on the same day appends to the existing file.
  file_.open(file_for(now).string(), false);
  next_day_ = std::chrono::floor<std::chrono::days>(now) + std::chrono::days(1);
}

void DailyLogSink::sink_it_(const spdlog::details::log_msg& msg) {
  // A message stamped before the current day still goes to the open file.
  if (msg.time >= next_day_) open_day(msg.time);
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  file_.write(line);
}

void DailyLogSink::flush_() { file_.flush(); }

}  // namespace folvane
