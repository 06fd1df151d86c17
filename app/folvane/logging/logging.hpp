// Process-wide logging: every event goes, filtered by target and level, to standard
// error (in colour, in batches of kLogConsoleBatchBytes, written out with the file's)
// and to the daily log file.
// Each target's logger carries the level the filter gives it, so an event no output
// takes costs one comparison and its message is never formatted. An event that passes
// is formatted once, on the emitting thread, for both outputs. For the file, the line is
// appended to a bounded pending text; one background writer writes that text out a batch
// at a time: at once on warnings and errors, when it passes kLogHighWaterBytes, every
// kLogFlushInterval and when the logging is released. A day's file stops at kLogDayBytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/spdlog.h>
#include <folv/core/log.hpp>

namespace folvane {

class ConsoleSink;
class LogFileWriter;

inline constexpr std::string_view DEFAULT_LOG_FILTER = "info,folvane=debug,folv_render=debug,folv_pdf=debug";
// The logging facility's filter variable.
inline constexpr const char* kLogFilterVariable = "SPDLOG_LEVEL";
// Bytes of formatted lines waiting for the file at most (taken as they come, not set
// aside up front); a line that would pass it is dropped, and nobody waits.
inline constexpr std::size_t kLogQueueBytes = 4 * 1024 * 1024;
// Waiting bytes that wake the writer before its timer.
inline constexpr std::size_t kLogHighWaterBytes = 256 * 1024;
inline constexpr std::chrono::milliseconds kLogFlushInterval{1000};
// Bytes of console lines gathered into one write to standard error; the file's writer
// writes them out with each of its batches, a warning or an error at once.
inline constexpr std::size_t kLogConsoleBatchBytes = 16 * 1024;
inline constexpr std::size_t kLogFilesKept = 7;
// Bytes of a day's log file at most. Debug and info lines stop kLogDayReserveBytes short
// of it, leaving the rest to warnings and errors; the day's lines past that are counted
// and one line at the end of the day's file says how many were dropped.
inline constexpr std::uintmax_t kLogDayBytes = 64 * 1024 * 1024;
inline constexpr std::uintmax_t kLogDayReserveBytes = 1024 * 1024;

// Keeps the file writer alive; releasing it writes out the waiting lines and stops the
// writer, and the console writes each later line at once.
class LogGuard {
 public:
  LogGuard(std::shared_ptr<LogFileWriter> writer, std::shared_ptr<ConsoleSink> console);
  LogGuard(LogGuard&&) noexcept;
  LogGuard& operator=(LogGuard&&) noexcept;
  ~LogGuard();

 private:
  void release();

  std::shared_ptr<LogFileWriter> writer_;
  std::shared_ptr<ConsoleSink> console_;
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
