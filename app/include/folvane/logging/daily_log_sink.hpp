// A log file a UTC day, "{prefix}.{YYYY-MM-DD}.{suffix}", appended to, with the oldest
// files of the folder pruned so that at most `max_files` remain.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include <spdlog/details/file_helper.h>
#include <spdlog/sinks/base_sink.h>

namespace folvane {

class DailyLogSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  struct Options {
    std::filesystem::path folder;
    std::string prefix;
    std::string suffix;
    std::size_t max_files = 7;
  };

  // Prunes, then opens the file of the UTC day of `now`. The error is the reason the
  // file could not be opened.
  static std::expected<std::shared_ptr<DailyLogSink>, std::string> open(
      Options options, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

  // The file of the day of `now`.
  std::filesystem::path file_for(std::chrono::system_clock::time_point now) const;
  std::filesystem::path current_file();

  // Removes the oldest (by creation time) regular files of `folder` whose names begin
  // with `prefix` and end with `suffix` until fewer than `max_files` remain, making
  // room for one more. Problems go to standard error as one line each.
  static void prune(const Options& options);

  explicit DailyLogSink(Options options);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  void open_day(std::chrono::system_clock::time_point now);

  Options options_;
  spdlog::details::file_helper file_;
  std::chrono::system_clock::time_point next_day_{};
};

}  // namespace folvane
