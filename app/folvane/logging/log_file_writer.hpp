// The log file's output: each line, formatted on the emitting thread, is appended to a
// pending text; one background thread takes the whole pending text at a time and
// writes it to the day's file in one write. The writer wakes only for a warning or an
// error, when the pending text passes the high-water mark, every interval and on close,
// so ordinary lines cost the emitter no system call and no wake-up. An emitter never
// waits for the file: a line that would take the pending text past its capacity is
// dropped.
//
// A day's file holds at most `day_bytes`. Debug and info lines stop `day_reserve` bytes
// short of it, keeping the rest for warnings and errors; the lines of the day past
// that are counted, not written, and one warning line at the end of the day's file
// says how many ("log lines dropped at the day's size limit dropped=… limit_bytes=…"),
// written when the first line of the next day comes or the writer closes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "folvane/logging/daily_log_file.hpp"
#include "folvane/logging/log_line.hpp"

namespace folvane {

class LogFileWriter {
 public:
  struct Limits {
    std::size_t capacity;    // bytes of pending text at most
    std::size_t high_water;  // pending bytes that wake the writer
    std::chrono::milliseconds interval;
    std::uintmax_t day_bytes;    // bytes of a day's file at most
    std::uintmax_t day_reserve;  // the last of them, for warnings and errors alone
  };

  // `after_batch` runs on the writer thread after each batch it writes (the console's
  // batch goes out with it).
  LogFileWriter(DailyLogFile file, Limits limits, std::function<void()> after_batch = {});
  ~LogFileWriter();
  LogFileWriter(const LogFileWriter&) = delete;
  LogFileWriter& operator=(const LogFileWriter&) = delete;

  // Queues `line` for its day's file, or counts it as dropped when the day is full.
  void write(const LogLine& line);
  // Wakes the writer to write out the pending text, without waiting for it.
  void flush();
  // Writes out the pending text, the day's dropped-lines line among it, and stops the
  // writer; later lines are dropped.
  void close();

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
  // What the emitters have given the file of the latest day so far.
  struct Day {
    std::chrono::sys_days day;
    std::uintmax_t bytes = 0;
    std::uint64_t dropped = 0;
    std::chrono::system_clock::time_point last_dropped;
  };

  void append(std::chrono::sys_days day, std::string_view text);
  // Queues the dropped-lines line of the latest day, if any was dropped.
  void report_dropped();
  void run(std::stop_token stop);
  void write_out(Text& text);

  DailyLogFile file_;  // the writer thread's alone, but for `bytes_on`
  const Limits limits_;
  const std::function<void()> after_batch_;
  // The bytes of a day past which its debug and info lines, or its warnings and errors,
  // are dropped; the rest is room for the dropped-lines line.
  const std::uintmax_t ordinary_limit_;
  const std::uintmax_t severe_limit_;
  std::mutex mutex_;
  // The text the emitters append to, and the one the writer drains; they trade places
  // at each batch, so their capacities are reused.
  Text pending_;
  Text drained_;
  std::optional<Day> day_;
  bool wake_requested_ = false;
  bool closed_ = false;
  std::condition_variable_any wake_;
  std::jthread writer_;
};

}  // namespace folvane
