/*
 * Wraps the level name of each line in colour escapes and gathers the pieces in a batch, with one
 * mutex guarding both the batch and its size limit.
 */
#include "folvane/logging/console_sink.hpp"

#include <array>
#include <string_view>

namespace folvane {
namespace {

constexpr std::string_view kReset = "\033[m";
// By level, trace to off: white, cyan, green, bold yellow, bold red, bold on red, reset.
constexpr std::array<std::string_view, 7> kColours{"\033[37m",        "\033[36m",        "\033[32m", "\033[33m\033[1m",
                                                   "\033[31m\033[1m", "\033[1m\033[41m", kReset};

}  // namespace

void ConsoleSink::write(const LogLine& line) {
  const std::string_view text = line.text;
  std::lock_guard lock(mutex_);
  append(batch_, text.substr(0, line.level_begin));
  // The level's number is the index, so the table has to keep spdlog's order of levels.
  append(batch_, kColours[static_cast<std::size_t>(line.level)]);
  append(batch_, text.substr(line.level_begin, line.level_end - line.level_begin));
  append(batch_, kReset);
  append(batch_, text.substr(line.level_end));
  // With `batch_bytes_` at 0 the size test always holds.
  if (line.level >= spdlog::level::warn || batch_.size() >= batch_bytes_) write_out();
}

void ConsoleSink::set_batch_bytes(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  batch_bytes_ = bytes;
  if (bytes == 0) write_out();
}

void ConsoleSink::flush() {
  std::lock_guard lock(mutex_);
  write_out();
  std::fflush(stream_);
}

// Callers already hold `mutex_`, which is not recursive, so it must not be locked here.
void ConsoleSink::write_out() {
  if (batch_.size() == 0) return;
  std::fwrite(batch_.data(), 1, batch_.size(), stream_);
  batch_.clear();
}

}  // namespace folvane
