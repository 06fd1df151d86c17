// A log file a UTC day, "{prefix}.{YYYY-MM-DD}.{suffix}", appended to, with the oldest
// files of the folder pruned so that at most `max_files` remain. Each text goes to the
// file in one write, so nothing is left buffered in the process.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "folv/io/scoped_fd.hpp"

namespace folvane {

class DailyLogFile {
 public:
  struct Options {
    std::filesystem::path folder;
    std::string prefix;
    std::string suffix;
    std::size_t max_files = 7;
  };

  // Prunes, then opens the file of the UTC day of `now`. The error is the reason the
  // file could not be opened.
  static std::expected<DailyLogFile, std::string> open(
      Options options, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

  // Appends `text`, lines logged at `time`. A time past the open file's day turns to
  // that day's file first (pruning again); an earlier one (a line that lost the race
  // across midnight) stays in the open file. When a write fails (a full disk), standard
  // error says so once and the file stops until the next day's: that text is lost.
  void write(std::chrono::system_clock::time_point time, std::string_view text);

  // The size of the file of `day` in the folder, 0 when there is none. It reads only the
  // options, so any thread may ask.
  std::uintmax_t bytes_on(std::chrono::sys_days day) const;

  // Removes the oldest (by creation time) regular files of `folder` whose names begin
  // with `prefix` and end with `suffix` until fewer than `max_files` remain, making
  // room for one more. Problems go to standard error as one line each.
  static void prune(const Options& options);

 private:
  explicit DailyLogFile(Options options) : options_(std::move(options)) {}

  std::filesystem::path file_for(std::chrono::system_clock::time_point time) const;
  // The error text when the day's file cannot be opened; the file is closed then, and
  // not tried again before the next day.
  std::optional<std::string> open_day(std::chrono::system_clock::time_point time);

  Options options_;
  std::optional<folv::io::ScopedFd> file_;
  std::filesystem::path path_;  // of the open file
  std::chrono::system_clock::time_point next_day_{};
};

}  // namespace folvane
