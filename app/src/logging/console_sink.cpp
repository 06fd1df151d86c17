/*
 * Formats each log message and writes it to a stdio stream, with the range marked by the formatter
 * wrapped in the colour codes of its level. The line is put together in line_ and goes out in one
 * fwrite.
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

void append(spdlog::memory_buf_t& out, std::string_view text) { out.append(text.data(), text.data() + text.size()); }

}  // namespace

void ConsoleSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t formatted;
  // Formatting also fills msg's colour range, so it has to come before the range is read.
  formatter_->format(msg, formatted);
  const std::string_view text(formatted.data(), formatted.size());
  line_.clear();
  if (msg.color_range_end > msg.color_range_start) {
    append(line_, text.substr(0, msg.color_range_start));
    // The level is the index, so the table must keep spdlog's order: warn is 3, bold yellow.
    append(line_, kColours[static_cast<std::size_t>(msg.level)]);
    append(line_, text.substr(msg.color_range_start, msg.color_range_end - msg.color_range_start));
    append(line_, kReset);
    append(line_, text.substr(msg.color_range_end));
  } else {
    append(line_, text);
  }
  std::fwrite(line_.data(), 1, line_.size(), stream_);
}

void ConsoleSink::flush_() { std::fflush(stream_); }

}  // namespace folvane
