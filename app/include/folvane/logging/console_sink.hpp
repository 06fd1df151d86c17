// The console output of the log: each line with its level name in the level's colour,
// handed to the stream in one write, so that an unbuffered standard error costs one
// system call a line instead of one a piece.
#pragma once

#include <cstdio>
#include <mutex>

#include <spdlog/sinks/base_sink.h>

namespace folvane {

class ConsoleSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // `stream` stays open for the sink's life.
  explicit ConsoleSink(std::FILE* stream) : stream_(stream) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  std::FILE* stream_;
  spdlog::memory_buf_t line_;
};

}  // namespace folvane
