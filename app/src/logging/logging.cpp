/*
 * Sets up the default logger, which passes events through one filter to the console and, when it
 * can be opened, to a daily log file. init_logging takes its settings from the environment;
 * install_logging builds the outputs and installs them. The LogGuard it returns closes the file
 * writer when destroyed, which writes out the last lines, so the caller has to hold it for as long
 * as logging should reach the file.
 */
#include "folvane/logging/logging.hpp"

#include <cstdlib>
#include <vector>

#include <fmt/format.h>
#include <glib.h>
#include <spdlog/pattern_formatter.h>

#include "folvane/files/local_data_dir.hpp"
#include "folvane/logging/console_sink.hpp"
#include "folvane/logging/daily_log_file.hpp"
#include "folvane/logging/log_file_writer.hpp"
#include "folvane/logging/log_filter.hpp"

namespace folvane {
namespace fs = std::filesystem;
namespace {

// "2025-01-31T08:15:02.123456Z  INFO folvane_lib: message"; %* is the level in capitals.
constexpr const char* kPattern = "%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %n: %v";

class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    // Indexed by spdlog's level number and padded to five characters so that the columns line up;
    // critical shares ERROR with err.
    static constexpr std::string_view kNames[] = {"TRACE", "DEBUG", " INFO", " WARN", "ERROR", "ERROR", "  OFF"};
    const std::string_view name = kNames[static_cast<int>(msg.level)];
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

std::unique_ptr<spdlog::formatter> line_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  // The flag has to be added first, because set_pattern compiles the pattern and looks up custom
  // flags as it does so.
  formatter->add_flag<LevelFlag>('*').set_pattern(kPattern);
  return formatter;
}

// Passes an event to its outputs when the filter lets its target and level through.
class FilterSink final : public spdlog::sinks::sink {
 public:
  FilterSink(LogFilter filter, std::vector<spdlog::sink_ptr> outputs)
      : filter_(std::move(filter)), outputs_(std::move(outputs)) {}

  void log(const spdlog::details::log_msg& msg) override {
    const std::string_view target(msg.logger_name.data(), msg.logger_name.size());
    if (!filter_.enabled(target, msg.level)) return;
    for (auto& output : outputs_) output->log(msg);
  }
  void flush() override {
    for (auto& output : outputs_) output->flush();
  }
  // Each output keeps its own layout.
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

 private:
  LogFilter filter_;
  std::vector<spdlog::sink_ptr> outputs_;
};

// Missing, non-UTF-8 and unparsable text all end at the default filter, which must itself parse,
// since its result is read unchecked.
LogFilter chosen_filter(const std::optional<std::string>& text) {
  if (text && g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) {
    if (auto parsed = LogFilter::parse(*text)) return *parsed;
  }
  return *LogFilter::parse(DEFAULT_LOG_FILTER);
}

void install(const LogFilter& filter, std::vector<spdlog::sink_ptr> outputs) {
  const auto most_verbose = filter.most_verbose();
  auto root = std::make_shared<spdlog::logger>("folvane_lib", std::make_shared<FilterSink>(filter, std::move(outputs)));
  // The logger's own level is the loosest the filter has, so more verbose events are turned away
  // before they reach the sink.
  root->set_level(most_verbose);
  // For the file output a flush only wakes the writer thread; it does not wait for the write.
  root->flush_on(spdlog::level::err);
  // drop_all also resets the default logger, so it has to come before the new one is set.
  spdlog::drop_all();
  spdlog::set_default_logger(std::move(root));
}

std::expected<std::shared_ptr<LogFileWriter>, std::string> open_file_output(const LogSettings& settings) {
  if (!settings.local_data_dir)
    return std::unexpected(std::string("No local data directory is available for the log files"));
  const fs::path folder = log_dir(*settings.local_data_dir);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder)) {
    // If the call set no error but the path is still not a directory, the message needs a code of
    // its own.
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    return std::unexpected(fmt::format("Cannot create the log directory {}: {}", folder.string(), ec.message()));
  }
  auto daily = DailyLogFile::open({.folder = folder, .prefix = "folvane", .suffix = "log", .max_files = kLogFilesKept},
                                  settings.now);
  if (!daily) return std::unexpected(fmt::format("Cannot open the log file in {}: {}", folder.string(), daily.error()));
  auto writer =
      std::make_shared<LogFileWriter>(std::move(*daily), LogFileWriter::Limits{.capacity = kLogQueueBytes,
                                                                               .high_water = kLogHighWaterBytes,
                                                                               .interval = kLogFlushInterval});
  writer->set_formatter(line_formatter());
  return writer;
}

}  // namespace

LogGuard::LogGuard(std::shared_ptr<LogFileWriter> writer) : writer_(std::move(writer)) {}

LogGuard::LogGuard(LogGuard&&) noexcept = default;

LogGuard& LogGuard::operator=(LogGuard&& other) noexcept {
  if (this != &other) {
    // The writer held so far is closed first, so its waiting lines are written before it is
    // replaced.
    release();
    writer_ = std::move(other.writer_);
  }
  return *this;
}

LogGuard::~LogGuard() { release(); }

void LogGuard::release() {
  // The installed FilterSink shares the writer, so dropping this pointer alone would not end the
  // thread; close does.
  if (writer_) writer_->close();
  writer_.reset();
}

fs::path log_dir(const fs::path& local_data_dir) { return local_data_dir / kProductFolder / "logs"; }

std::expected<LogGuard, std::string> install_logging(const LogSettings& settings) {
  const LogFilter filter = chosen_filter(settings.filter);
  auto console = std::make_shared<ConsoleSink>(stderr);
  console->set_formatter(line_formatter());

  auto file = open_file_output(settings);
  if (!file) {
    // Without a file the console still logs, and the caller gets the reason as the error.
    install(filter, {console});
    return std::unexpected(file.error());
  }
  install(filter, {console, *file});
  return LogGuard(std::move(*file));
}

std::expected<LogGuard, std::string> init_logging() {
  const char* filter = std::getenv(kLogFilterVariable);
  return install_logging(
      {.filter = filter ? std::optional<std::string>(filter) : std::nullopt, .local_data_dir = local_data_dir()});
}

}  // namespace folvane
