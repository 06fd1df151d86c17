/*
 * Sets up the process's logging: picks a filter, opens the console and file outputs and installs
 * them behind spdlog's default logger. An event goes from its target's logger to LogOutputs, which
 * formats it and passes the same line to the console and, when there is one, the file writer. The
 * guard handed back shares both outputs with the logger; releasing it closes the writer and ends
 * console batching. When the file cannot be set up, a logger for the console alone is installed
 * before the error is returned.
 */
#include "folvane/logging/logging.hpp"

#include <cstdlib>

#include <fmt/format.h>
#include <spdlog/sinks/sink.h>

#include "folv/core/text.hpp"
#include "folvane/files/local_data_dir.hpp"
#include "folvane/logging/console_sink.hpp"
#include "folvane/logging/daily_log_file.hpp"
#include "folvane/logging/log_file_writer.hpp"
#include "folvane/logging/log_filter.hpp"
#include "folvane/logging/log_line.hpp"

namespace folvane {
namespace fs = std::filesystem;
namespace {

// The one output of every logger: formats the event once, into this thread's buffer and
// under no lock, and hands the line to the console and the file.
class LogOutputs final : public spdlog::sinks::sink {
 public:
  LogOutputs(std::shared_ptr<ConsoleSink> console, std::shared_ptr<LogFileWriter> file)
      : console_(std::move(console)), file_(std::move(file)) {}

  void log(const spdlog::details::log_msg& msg) override {
    // Kept between events so that its memory is reused. The line views it, so the line holds only
    // until this thread logs again.
    thread_local spdlog::memory_buf_t buffer;
    const LogLine line = format_log_line(msg, buffer);
    console_->write(line);
    if (file_) file_->write(line);
  }
  void flush() override {
    console_->flush();
    if (file_) file_->flush();
  }
  // The layout is the one of format_log_line.
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

 private:
  std::shared_ptr<ConsoleSink> console_;
  std::shared_ptr<LogFileWriter> file_;
};

// The default logger. The logger of a target is cloned from it (folv::core::logger) and
// takes the level the filter gives that target, so the filter is matched once a target,
// not once an event.
class TargetLogger final : public spdlog::logger {
 public:
  TargetLogger(std::string target, spdlog::sink_ptr outputs, std::shared_ptr<const LogFilter> filter)
      : spdlog::logger(std::move(target), std::move(outputs)), filter_(std::move(filter)) {
    // Reads name_, as target has already been moved from.
    set_level(filter_->threshold(name_));
  }

  // The copy shares the outputs and the filter and keeps the flush level; only name and level are
  // set anew. With "info,folvane=debug", a clone for "folvane_lib::commands" gets debug and one
  // for "other" gets info.
  std::shared_ptr<spdlog::logger> clone(std::string target) override {
    auto cloned = std::make_shared<TargetLogger>(*this);
    cloned->name_ = std::move(target);
    cloned->set_level(filter_->threshold(cloned->name_));
    return cloned;
  }

 private:
  std::shared_ptr<const LogFilter> filter_;
};

LogFilter chosen_filter(const std::optional<std::string>& text) {
  // A filter is UTF-8 without NUL bytes; any other text is not read at all.
  if (text && text->find('\0') == std::string::npos && folv::core::text::utf8_lossy(*text) == *text) {
    if (auto parsed = LogFilter::parse(*text)) return *parsed;
  }
  // Dereferenced without a check, so DEFAULT_LOG_FILTER must remain a text that LogFilter::parse
  // accepts.
  return *LogFilter::parse(DEFAULT_LOG_FILTER);
}

void install(const LogFilter& filter, std::shared_ptr<ConsoleSink> console, std::shared_ptr<LogFileWriter> file) {
  auto root =
      std::make_shared<TargetLogger>("folvane_lib", std::make_shared<LogOutputs>(std::move(console), std::move(file)),
                                     std::make_shared<const LogFilter>(filter));
  // Errors and critical events call LogOutputs::flush right after they are logged; cloned loggers
  // inherit this.
  root->flush_on(spdlog::level::err);
  // Empties spdlog's registry, so loggers registered under an earlier filter are no longer found
  // by name. It has to come before the new root is registered, or the root would be dropped as
  // well.
  spdlog::drop_all();
  spdlog::set_default_logger(std::move(root));
}

std::expected<std::shared_ptr<LogFileWriter>, std::string> open_file_output(const LogSettings& settings,
                                                                            std::shared_ptr<ConsoleSink> console) {
  if (!settings.local_data_dir)
    return std::unexpected(std::string("No local data directory is available for the log files"));
  const fs::path folder = log_dir(*settings.local_data_dir);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder)) {
    // Something other than a directory may stand at the path without an error being reported; the
    // code set here gives the message its reason.
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    return std::unexpected(fmt::format("Cannot create the log directory {}: {}", folder.string(), ec.message()));
  }
  auto daily = DailyLogFile::open({.folder = folder, .prefix = "folvane", .suffix = "log", .max_files = kLogFilesKept},
                                  settings.now);
  if (!daily) return std::unexpected(fmt::format("Cannot open the log file in {}: {}", folder.string(), daily.error()));
  // The callback holds its own reference to the console, so the console lives at least as long as
  // the writer keeps the callback.
  return std::make_shared<LogFileWriter>(std::move(*daily),
                                         LogFileWriter::Limits{.capacity = kLogQueueBytes,
                                                               .high_water = kLogHighWaterBytes,
                                                               .interval = kLogFlushInterval,
                                                               .day_bytes = kLogDayBytes,
                                                               .day_reserve = kLogDayReserveBytes},
                                         [console = std::move(console)] { console->flush(); });
}

}  // namespace

LogGuard::LogGuard(std::shared_ptr<LogFileWriter> writer, std::shared_ptr<ConsoleSink> console)
    : writer_(std::move(writer)), console_(std::move(console)) {}

// Leaves the other guard with null pointers, so its destructor has nothing to release.
LogGuard::LogGuard(LogGuard&&) noexcept = default;

// The outputs held so far are released before the new ones are taken over. Without the self-check,
// assigning a guard to itself would close its own writer.
LogGuard& LogGuard::operator=(LogGuard&& other) noexcept {
  if (this != &other) {
    release();
    writer_ = std::move(other.writer_);
    console_ = std::move(other.console_);
  }
  return *this;
}

LogGuard::~LogGuard() { release(); }

// The writer is closed first; as it also writes out the console's batches, the console then goes
// over to writing each line itself. The installed logger has its own references, so the resets do
// not take the outputs away from it. A second call finds null pointers and does nothing.
void LogGuard::release() {
  if (writer_) writer_->close();
  if (console_) console_->set_batch_bytes(0);
  writer_.reset();
  console_.reset();
}

fs::path log_dir(const fs::path& local_data_dir) { return local_data_dir / kProductFolder / "logs"; }

std::expected<LogGuard, std::string> install_logging(const LogSettings& settings) {
  const LogFilter filter = chosen_filter(settings.filter);
  auto console = std::make_shared<ConsoleSink>(stderr);
  auto file = open_file_output(settings, console);
  if (!file) {
    install(filter, std::move(console), nullptr);
    return std::unexpected(file.error());
  }
  // The file's writer writes out the console's batches with its own, as long as it runs.
  console->set_batch_bytes(kLogConsoleBatchBytes);
  // Console and writer are copied here, not moved, because the guard below needs them too.
  install(filter, console, *file);
  return LogGuard(std::move(*file), std::move(console));
}

std::expected<LogGuard, std::string> init_logging() {
  // Null when the variable is unset, and a std::string must not be built from null. A variable set
  // to nothing also ends at the default filter, as it holds no directive.
  const char* filter = std::getenv(kLogFilterVariable);
  return install_logging(
      {.filter = filter ? std::optional<std::string>(filter) : std::nullopt, .local_data_dir = local_data_dir()});
}

}  // namespace folvane
