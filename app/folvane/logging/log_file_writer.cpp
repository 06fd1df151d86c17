#include "folvane/logging/log_file_writer.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace folvane {
namespace {

// Room kept at the end of a day's file for its dropped-lines line.
constexpr std::uintmax_t kReportRoom = 256;

// `value` less `taken`, or nothing when `taken` is more.
std::uintmax_t minus(std::uintmax_t value, std::uintmax_t taken) { return value > taken ? value - taken : 0; }

}  // namespace

LogFileWriter::LogFileWriter(DailyLogFile file, Limits limits, std::function<void()> after_batch)
    : file_(std::move(file)),
      limits_(limits),
      after_batch_(std::move(after_batch)),
      ordinary_limit_(minus(limits.day_bytes, std::max(limits.day_reserve, kReportRoom))),
      severe_limit_(minus(limits.day_bytes, kReportRoom)) {
  writer_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
}

LogFileWriter::~LogFileWriter() { close(); }

void LogFileWriter::close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    report_dropped();
  }
  writer_.request_stop();
  writer_.join();
}

void LogFileWriter::write(const LogLine& line) {
  const auto day = std::chrono::floor<std::chrono::days>(line.time);
  std::lock_guard lock(mutex_);
  if (closed_) return;
  // A line of an earlier day (one that lost the race across midnight) goes into the
  // open file, and counts against its day.
  if (!day_ || day > day_->day) {
    report_dropped();
    day_ = Day{.day = day, .bytes = file_.bytes_on(day)};
  }
  const std::uintmax_t limit = line.level >= spdlog::level::warn ? severe_limit_ : ordinary_limit_;
  if (day_->bytes + line.text.size() > limit) {
    ++day_->dropped;
    day_->last_dropped = line.time;
    return;
  }
  // Dropped; with the high-water mark below the capacity, the writer is already awake.
  if (pending_.bytes.size() + line.text.size() > limits_.capacity) return;
  day_->bytes += line.text.size();
  append(day, line.text);
  if (!wake_requested_ && (line.level >= spdlog::level::warn || pending_.bytes.size() >= limits_.high_water)) {
    wake_requested_ = true;
    wake_.notify_one();
  }
}

void LogFileWriter::append(std::chrono::sys_days day, std::string_view text) {
  if (pending_.runs.empty() || pending_.runs.back().day != day) pending_.runs.push_back({day, 0});
  pending_.bytes.append(text);
  pending_.runs.back().end = pending_.bytes.size();
}

void LogFileWriter::report_dropped() {
  if (!day_ || day_->dropped == 0) return;
  const std::string message = fmt::format("log lines dropped at the day's size limit dropped={} limit_bytes={}",
                                          day_->dropped, limits_.day_bytes);
  spdlog::memory_buf_t buffer;
  const LogLine line = format_log_line(
      spdlog::details::log_msg(day_->last_dropped, {}, "folvane_lib::logging", spdlog::level::warn, message), buffer);
  // Past the capacity too: it is the one line that says what the file is missing.
  append(day_->day, line.text);
  day_->bytes += line.text.size();
  day_->dropped = 0;
  wake_requested_ = true;
  wake_.notify_one();
}

void LogFileWriter::flush() {
  std::lock_guard lock(mutex_);
  wake_requested_ = true;
  wake_.notify_one();
}

void LogFileWriter::run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (bool last = false; !last;) {
    wake_.wait_until(lock, stop, std::chrono::steady_clock::now() + limits_.interval,
                     [this] { return wake_requested_; });
    // Stopping comes after `closed_`, so no line follows this last batch.
    last = stop.stop_requested();
    wake_requested_ = false;
    std::swap(pending_, drained_);
    lock.unlock();
    write_out(drained_);
    if (after_batch_) after_batch_();
    lock.lock();
  }
}

void LogFileWriter::write_out(Text& text) {
  std::size_t begin = 0;
  for (const Run& run : text.runs) {
    file_.write(run.day, std::string_view(text.bytes).substr(begin, run.end - begin));
    begin = run.end;
  }
  text.bytes.clear();
  text.runs.clear();
}

}  // namespace folvane
