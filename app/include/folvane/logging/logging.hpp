// Process-wide logging: every event goes, filtered by target and level, to standard
// error (in colour, on the emitting thread) and to the daily log file (through a
// bounded queue and one background writer, which flushes the file on warnings and
// errors, every kLogFlushInterval and when the logging is released).
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <spdlog/spdlog.h>
#include <folv/core/log.hpp>

namespace spdlog::details {
class thread_pool;
}

namespace folvane {

inline constexpr std::string_view DEFAULT_LOG_FILTER = "info,folvane=debug,folv_render=debug,folv_pdf=debug";
// The logging facility's filter variable.
inline constexpr const char* kLogFilterVariable = "SPDLOG_LEVEL";
// Lines the file queue holds (its slots are allocated when logging starts, about 400
// bytes each); when it is full, lines are dropped and nobody waits.
inline constexpr std::size_t kLogQueueLines = 8'192;
inline constexpr std::chrono::milliseconds kLogFlushInterval{1000};
inline constexpr std::size_t kLogFilesKept = 7;

// Keeps the file writer and its flush timer alive; releasing it writes out the queued
// lines, flushes the file and stops the writer.
class LogGuard {
 public:
  LogGuard(std::shared_ptr<spdlog::details::thread_pool> writer, std::shared_ptr<spdlog::logger> file);
  LogGuard(LogGuard&&) noexcept;
  LogGuard& operator=(LogGuard&&) noexcept;
  ~LogGuard();

 private:
  void release();

  std::shared_ptr<spdlog::details::thread_pool> writer_;
  std::shared_ptr<spdlog::logger> file_;
  std::jthread timer_;
};

struct LogSettings {
  // The filter text; none, invalid or not UTF-8 means DEFAULT_LOG_FILTER.
  std::optional<std::string> filter;
  // The local application-data folder; the logs go to its "Folvane/logs".
  std::optional<std::filesystem::path> local_data_dir;
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
};

// Installs the process-wide logger. On error, logging goes to standard error alone and
// the text says why the file could not be set up: "No local data directory is available
// for the log files", "Cannot create the log directory {}: {}", "Cannot open the log
// file in {}: {}".
std::expected<LogGuard, std::string> install_logging(const LogSettings& settings);

// `install_logging` with the filter variable and the user's local application-data folder.
std::expected<LogGuard, std::string> init_logging();

// The folder the log files go to under a local application-data folder.
std::filesystem::path log_dir(const std::filesystem::path& local_data_dir);

// The logger of a target, a module path such as "folvane_lib::pipeline".
using folv::core::logger;

}  // namespace folvane
