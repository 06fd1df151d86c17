// Instants in UTC to the nanosecond, and their RFC 3339 text: the time stamps of the
// files the program keeps.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "folv/core/record.hpp"

namespace folv::core {

struct UtcTime {
  // Seconds since 1970-01-01T00:00:00Z, leap seconds not counted.
  std::int64_t seconds = 0;
  // Below 1e9, or up to 2e9 - 1 within a leap second, which follows second 59 of its
  // minute and keeps `seconds` at that second.
  std::uint32_t nanos = 0;

  // The system clock, in its steps of 100 ns.
  static UtcTime now();

  // RFC 3339 text with an offset. Blanks may stand around the separators and before the
  // offset; the date and time are separated by "T", "t" or one blank; the offset is "Z",
  // "z", "UTC" in any case, or a sign (+, -, U+2212), two hour digits, any run of colons
  // and blanks, two minute digits; white space may follow. Fails with "premature end of
  // input", "input contains invalid characters", "input is out of range" or "trailing
  // input".
  static std::expected<UtcTime, std::string_view> parse(std::string_view text);

  // "2024-05-01T12:00:00Z" with the fraction only when there is one (3, 6 or 9 digits),
  // the year with its sign and at least four digits outside 0..9999, and `zone` as the
  // offset ("Z", or "+00:00").
  std::string to_string(std::string_view zone = "Z") const;

  friend auto operator<=>(const UtcTime&, const UtcTime&) = default;
};

template <>
struct Codec<UtcTime> {
  static void write(std::string& out, const UtcTime& t) { append_json_string(out, t.to_string()); }
  static void debug(std::string& out, const UtcTime& t) { out += t.to_string(); }
  static ReadResult<UtcTime> read(const Json& v, ReadContext);
};

}  // namespace folv::core
