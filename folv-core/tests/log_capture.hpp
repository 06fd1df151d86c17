// The messages logged under some targets while a LogCapture lives, at every level.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "folv/core/log.hpp"

namespace folv::core::testing {

class LogCapture {
 public:
  // Saves each logger's own level before lowering it to trace, which lets the destructor restore
  // it. The loggers share one sink, so their messages land in one buffer.
  explicit LogCapture(std::initializer_list<std::string_view> targets) {
    for (std::string_view target : targets) {
      auto log = core::logger(target);
      levels_.emplace_back(log, log->level());
      log->sinks().push_back(sink_);
      log->set_level(spdlog::level::trace);
    }
  }
  ~LogCapture() {
    for (auto& [log, level] : levels_) {
      std::erase(log->sinks(), sink_);
      log->set_level(level);
    }
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Copies out the bare payloads, oldest first, without the logger name or level.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& message : sink_->last_raw()) out.emplace_back(message.payload.begin(), message.payload.end());
    return out;
  }
  // Forgets what was captured so far.
  void clear() {
    // Detaching has to come before sink_ is replaced: std::erase finds the old sink by its
    // pointer, and after the swap it would stay attached.
    for (auto& [log, level] : levels_) std::erase(log->sinks(), sink_);
    sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(kKept);
    for (auto& [log, level] : levels_) log->sinks().push_back(sink_);
  }

 private:
  // The ring holds the last 64 messages; a 65th pushes out the oldest.
  static constexpr std::size_t kKept = 64;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(kKept);
  std::vector<std::pair<std::shared_ptr<spdlog::logger>, spdlog::level::level_enum>> levels_;
};

}  // namespace folv::core::testing
