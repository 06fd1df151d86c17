// The console output of the log: each line with its level name in the level's colour,
// written under the stream's own lock. While a batch size is set, lines gather into a
// batch that goes to the stream in one write when it passes that size, at once for a
// warning or an error, and whenever `flush` is called (the log file's writer does after
// each of its batches): a write to standard error costs a system call, too dear to pay
// once a line on the threads of an export. Without one, each line is written at once.
#pragma once

#include <cstddef>
#include <cstdio>
#include <mutex>

#include "folvane/logging/log_line.hpp"

namespace folvane {

class ConsoleSink {
 public:
  // `stream` stays open for the sink's life.
  explicit ConsoleSink(std::FILE* stream) : stream_(stream) {}

  // 0 writes out the batch and every later line at once.
  void set_batch_bytes(std::size_t bytes);

  // A line that cannot be written is lost.
  void write(const LogLine& line);
  // Writes out the batch.
  void flush();

 private:
  void write_out();

  std::FILE* stream_;
  std::mutex mutex_;
  std::size_t batch_bytes_ = 0;
  spdlog::memory_buf_t batch_;
};

}  // namespace folvane
