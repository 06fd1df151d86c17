// The log file's output: each event is formatted on the emitting thread and appended to
// a pending text; one background thread takes the whole pending text at a time and
// writes it to the day's file in one write. The writer wakes only for a warning or an
// error, when the pending text passes the high-water mark, every interval and on close,
// so ordinary lines cost the emitter no system call and no wake-up. An emitter never
// waits for the file: a line that would take the pending text past its capacity is
// dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "folvane/logging/daily_log_file.hpp"

namespace folvane {

class LogFileWriter final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  struct Limits {
    std::size_t capacity;    // bytes of pending text at most
    std::size_t high_water;  // pending bytes that wake the writer
    std::chrono::milliseconds interval;
  };

  LogFileWriter(DailyLogFile file, Limits limits);
  ~LogFileWriter() override;

  // Writes out the pending text and stops the writer; later lines are dropped.
  void close();

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  // Wakes the writer to write out the pending text, without waiting for it.
  void flush_() override;

 private:
  // Text of one UTC day, ending at `end` in the pending bytes.
  struct Run {
    std::chrono::sys_days day;
    std::size_t end;
  };
  struct Text {
    std::string bytes;
    std::vector<Run> runs;
  };

  void run(std::stop_token stop);
  void write_out(Text& text);

  DailyLogFile file_;  // the writer thread's alone
  const Limits limits_;
  spdlog::memory_buf_t line_;
  // The text the emitters append to, and the one the writer drains; they trade places
  // at each batch, so their capacities are reused.
  Text pending_;
  Text drained_;
  bool wake_requested_ = false;
  bool closed_ = false;
  std::condition_variable_any wake_;
  std::jthread writer_;
};

}  // namespace folvane
