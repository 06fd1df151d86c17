// The log's line, the same on both outputs:
// "2025-01-31T08:15:02.123456Z  INFO folvane_lib::pipeline: export started export=7\n".
// Formatted once an event into one buffer, on the emitting thread and under no lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include <spdlog/common.h>
#include <spdlog/details/log_msg.h>

namespace folvane {

struct LogLine {
  std::string_view text;  // ends with a line feed
  // Where the level's name lies in `text`, which the console colours.
  std::size_t level_begin = 0;
  std::size_t level_end = 0;
  spdlog::level::level_enum level = spdlog::level::info;
  std::chrono::system_clock::time_point time;
};

// Appends `text` to a line's buffer.
inline void append(spdlog::memory_buf_t& out, std::string_view text) {
  out.append(text.data(), text.data() + text.size());
}

// Formats `msg` into `out`, which it clears first; the line views `out`. The time is UTC
// with microseconds, the level in capitals padded to five characters.
LogLine format_log_line(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& out);

}  // namespace folvane
