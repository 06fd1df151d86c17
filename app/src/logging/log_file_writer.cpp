/*
 * A log sink that collects formatted lines in memory and leaves the file writing to its own
 * thread. sink_it_ appends to pending_ and wakes the thread on a warning or at the high-water
 * mark; run swaps pending_ with drained_ under the lock and writes with the lock released, so
 * logging calls do not wait for the disk.
 */
#include "folvane/logging/log_file_writer.hpp"

#include <string_view>
#include <utility>

namespace folvane {

LogFileWriter::LogFileWriter(DailyLogFile file, Limits limits) : file_(std::move(file)), limits_(limits) {
  writer_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
}

LogFileWriter::~LogFileWriter() { close(); }

void LogFileWriter::close() {
  // A second close, such as the destructor's after LogGuard's, finds no thread to join.
  if (!writer_.joinable()) return;
  writer_.request_stop();
  writer_.join();
}

void LogFileWriter::sink_it_(const spdlog::details::log_msg& msg) {
  if (closed_) return;
  line_.clear();
  formatter_->format(msg, line_);
  // Dropped; with the high-water mark below the capacity, the writer is already awake.
  if (pending_.bytes.size() + line_.size() > limits_.capacity) return;
  const auto day = std::chrono::floor<std::chrono::days>(msg.time);
  // Each run stores where its day's bytes end: 100 bytes on one day and 40 on the next give ends
  // 100 and 140.
  if (pending_.runs.empty() || pending_.runs.back().day != day) pending_.runs.push_back({day, 0});
  pending_.bytes.append(line_.data(), line_.size());
  pending_.runs.back().end = pending_.bytes.size();
  if (!wake_requested_ && (msg.level >= spdlog::level::warn || pending_.bytes.size() >= limits_.high_water)) {
    wake_requested_ = true;
    wake_.notify_one();
  }
}

void LogFileWriter::flush_() {
  wake_requested_ = true;
  wake_.notify_one();
}

void LogFileWriter::run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!closed_) {
    wake_.wait_until(lock, stop, std::chrono::steady_clock::now() + limits_.interval,
                     [this] { return wake_requested_; });
    // Once stopped, no line is taken after this last batch.
    closed_ = stop.stop_requested();
    wake_requested_ = false;
    std::swap(pending_, drained_);
    lock.unlock();
    write_out(drained_);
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
