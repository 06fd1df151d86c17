#include "folvane/logging/logging.hpp"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <fmt/format.h>
#include <glib.h>
#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/pattern_formatter.h>

#include "folvane/logging/console_sink.hpp"
#include "folvane/logging/daily_log_sink.hpp"
#include "folvane/logging/log_filter.hpp"
#include "folvane/startup/local_data_dir.hpp"

namespace folvane {
namespace fs = std::filesystem;
namespace {

// "2025-01-31T08:15:02.123456Z  INFO folvane_lib: message"; %* is the level in capitals.
constexpr const char* kPattern = "%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %n: %v";

class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    static constexpr std::string_view kNames[] = {"TRACE", "DEBUG", " INFO", " WARN", "ERROR", "ERROR", "  OFF"};
    const std::string_view name = kNames[static_cast<int>(msg.level)];
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

std::unique_ptr<spdlog::formatter> line_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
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

// Hands each event to the background writer; drops it when the writer's queue is full
// (the caller never waits) or once the writer has stopped.
class QueuedSink final : public spdlog::sinks::sink {
 public:
  QueuedSink(std::shared_ptr<spdlog::async_logger> file, std::weak_ptr<spdlog::details::thread_pool> writer)
      : file_(std::move(file)), writer_(std::move(writer)) {}

  void log(const spdlog::details::log_msg& msg) override {
    if (auto writer = writer_.lock(); writer && writer->queue_size() < kLogQueueLines) {
      writer->post_log(std::shared_ptr<spdlog::async_logger>(file_), msg,
                       spdlog::async_overflow_policy::overrun_oldest);
    }
  }
  void flush() override {}
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

 private:
  std::shared_ptr<spdlog::async_logger> file_;
  std::weak_ptr<spdlog::details::thread_pool> writer_;
};

LogFilter chosen_filter(const std::optional<std::string>& text) {
  if (text && g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) {
    if (auto parsed = LogFilter::parse(*text)) return *parsed;
  }
  return *LogFilter::parse(DEFAULT_LOG_FILTER);
}

void install(const LogFilter& filter, std::vector<spdlog::sink_ptr> outputs) {
  const auto most_verbose = filter.most_verbose();
  auto root = std::make_shared<spdlog::logger>("folvane_lib", std::make_shared<FilterSink>(filter, std::move(outputs)));
  root->set_level(most_verbose);
  root->flush_on(spdlog::level::err);
  spdlog::drop_all();
  spdlog::set_default_logger(std::move(root));
}

struct FileOutput {
  std::shared_ptr<spdlog::details::thread_pool> writer;
  std::shared_ptr<spdlog::async_logger> file;
  spdlog::sink_ptr sink;
};

std::expected<FileOutput, std::string> open_file_output(const LogSettings& settings) {
  if (!settings.local_data_dir)
    return std::unexpected(std::string("No local data directory is available for the log files"));
  const fs::path folder = log_dir(*settings.local_data_dir);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder)) {
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    return std::unexpected(fmt::format("Cannot create the log directory {}: {}", folder.string(), ec.message()));
  }
  auto daily = DailyLogSink::open({.folder = folder, .prefix = "folvane", .suffix = "log", .max_files = kLogFilesKept},
                                  settings.now);
  if (!daily) return std::unexpected(fmt::format("Cannot open the log file in {}: {}", folder.string(), daily.error()));
  (*daily)->set_formatter(line_formatter());

  auto writer = std::make_shared<spdlog::details::thread_pool>(kLogQueueLines, 1);
  auto file = std::make_shared<spdlog::async_logger>("file", *daily, writer);
  file->set_level(spdlog::level::trace);
  file->flush_on(spdlog::level::warn);
  file->set_error_handler([](const std::string&) {});  // a line that cannot be written is lost
  auto sink = std::make_shared<QueuedSink>(file, writer);
  return FileOutput{std::move(writer), std::move(file), std::move(sink)};
}

}  // namespace

LogGuard::LogGuard(std::shared_ptr<spdlog::details::thread_pool> writer, std::shared_ptr<spdlog::logger> file)
    : writer_(std::move(writer)), file_(std::move(file)) {
  // The flush is queued behind the lines before it, on the writer's thread.
  timer_ = std::jthread([file = file_](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    while (true) {
      wake.wait_for(lock, stop, kLogFlushInterval, [] { return false; });
      if (stop.stop_requested()) return;
      file->flush();
    }
  });
}

LogGuard::LogGuard(LogGuard&&) noexcept = default;

LogGuard& LogGuard::operator=(LogGuard&& other) noexcept {
  if (this != &other) {
    release();
    writer_ = std::move(other.writer_);
    file_ = std::move(other.file_);
    timer_ = std::move(other.timer_);
  }
  return *this;
}

LogGuard::~LogGuard() { release(); }

void LogGuard::release() {
  timer_ = {};
  if (file_) file_->flush();
  file_.reset();
  // The last owner of the writer: its destruction writes out the queue and joins it.
  writer_.reset();
}

fs::path log_dir(const fs::path& local_data_dir) { return local_data_dir / kProductFolder / "logs"; }

std::expected<LogGuard, std::string> install_logging(const LogSettings& settings) {
  const LogFilter filter = chosen_filter(settings.filter);
  auto console = std::make_shared<ConsoleSink>(stderr);
  console->set_formatter(line_formatter());

  auto file = open_file_output(settings);
  if (!file) {
    install(filter, {console});
    return std::unexpected(file.error());
  }
  install(filter, {console, file->sink});
  return LogGuard(std::move(file->writer), std::move(file->file));
}

std::expected<LogGuard, std::string> init_logging() {
  const char* filter = std::getenv(kLogFilterVariable);
  return install_logging(
      {.filter = filter ? std::optional<std::string>(filter) : std::nullopt, .local_data_dir = local_data_dir()});
}

}  // namespace folvane
