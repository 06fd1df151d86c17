/*
 * Writes one log event as one line into the caller's buffer. The text down to the second comes
 * from a per-thread cache; the microseconds, level, logger name and message are appended after it.
 * The returned LogLine points into the buffer, so it holds only until the buffer changes.
 */
#include "folvane/logging/log_line.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

namespace folvane {
namespace {

using namespace std::chrono;

// Indexed by spdlog's level number, so the order is fixed; critical, the sixth, shows as ERROR
// too.
constexpr std::array<std::string_view, 7> kLevelNames{"TRACE", "DEBUG", " INFO", " WARN", "ERROR", "ERROR", "  OFF"};

// "2025-01-31T08:15:02." of the second this thread formatted last: lines come many a
// second, so the calendar is worked out once a second.
struct SecondText {
  std::int64_t second = std::numeric_limits<std::int64_t>::min();
  std::array<char, 20> text{};
  std::size_t size = 0;
};

std::string_view second_text(sys_seconds second) {
  thread_local SecondText cached;
  const std::int64_t count = second.time_since_epoch().count();
  if (count != cached.second) {
    const sys_days day = floor<days>(second);
    const year_month_day date{day};
    const hh_mm_ss time{second - day};
    const auto written = fmt::format_to_n(cached.text.data(), cached.text.size(),
                                          "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.", static_cast<int>(date.year()),
                                          static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                          time.hours().count(), time.minutes().count(), time.seconds().count());
    // format_to_n reports the untruncated length, so a year of five digits would otherwise give a
    // view past the array.
    cached.size = std::min(written.size, cached.text.size());
    cached.second = count;
  }
  return {cached.text.data(), cached.size};
}

}  // namespace

LogLine format_log_line(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& out) {
  out.clear();
  // Rounds down, not towards zero, so the microseconds stay non-negative even before 1970.
  const sys_seconds second = floor<seconds>(msg.time);
  append(out, second_text(second));
  auto micros = static_cast<std::uint32_t>(duration_cast<microseconds>(msg.time - second).count());
  char digits[7];
  // Filled from the right, which keeps leading zeros: 1234 becomes "001234".
  for (int i = 5; i >= 0; --i, micros /= 10) digits[i] = static_cast<char>('0' + micros % 10);
  digits[6] = 'Z';
  append(out, {digits, sizeof digits});
  out.push_back(' ');
  LogLine line;
  line.level_begin = out.size();
  append(out, kLevelNames[static_cast<std::size_t>(msg.level)]);
  line.level_end = out.size();
  out.push_back(' ');
  append(out, {msg.logger_name.data(), msg.logger_name.size()});
  append(out, ": ");
  append(out, {msg.payload.data(), msg.payload.size()});
  out.push_back('\n');
  // Taken after the last append, since a growing buffer may move its bytes.
  line.text = {out.data(), out.size()};
  line.level = msg.level;
  line.time = msg.time;
  return line;
}

}  // namespace folvane
