/*
 * Checks how UtcTime reads, writes, orders and reports timestamps, mostly through tables of text.
 * A successful parse gives whole seconds plus nanoseconds, with any offset already applied, so
 * differently spelled inputs compare equal when they name one instant. Refusals are checked by
 * their exact message, and written text is parsed a second time to show that it is stable. The
 * JSON cases put the same parser and writer behind a string value.
 */
#include "folv/core/timestamp.hpp"

#include <gtest/gtest.h>

#include <string>

namespace folv::core {
namespace {

// 2024-05-01T12:00:00Z
constexpr std::int64_t kNoon = 1714564800;

// Folds both outcomes into one string, so a table can expect either the written time or the error
// message in the same column.
std::string parsed(std::string_view text) {
  auto t = UtcTime::parse(text);
  if (!t) return std::string(t.error());
  return t->to_string();
}

// Offsets are subtracted to reach UTC: 14:00 at +02:00 and 09:30 at -02:30 both give 12:00. The
// U+2212 minus literal is split because the digits of "02" would otherwise continue the \x92
// escape.
TEST(UtcTime, AcceptedSpellingsOfOneInstant) {
  for (std::string_view text :
       {"2024-05-01T12:00:00Z", "2024-05-01t12:00:00z", "2024-05-01 12:00:00+00:00", "2024-05-01T14:00:00+02:00",
        "2024-05-01T14:00:00 +0200", "2024-05-01T14:00:00+02 00", "2024-05-01T12:00:00UTC", "2024-05-01T12:00:00uTc",
        "2024-5-1T12:0:0Z", "2024 - 05 - 01T12 : 00 : 00 Z", " 2024-05-01T12:00:00Z  \n",
        "2024-05-01T10:00:00\xE2\x88\x92"
        "02:00",
        "2024-05-01T09:30:00-02::30"}) {
    auto t = UtcTime::parse(text);
    // Stops the test here, since the next line dereferences the result.
    ASSERT_TRUE(t) << text << ": " << t.error();
    EXPECT_EQ(*t, (UtcTime{kNoon, 0})) << text;
  }
}

TEST(UtcTime, Refusals) {
  // The message depends on how the text fails: an offset cut after "+02" is a premature end,
  // "+0a:00" has a bad character, and "+24:00" is well formed but out of range. A five-digit year
  // without a sign fails on its fifth digit, where a dash is due.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "premature end of input"},
      {"2024-05", "premature end of input"},
      {"2024-05-01", "premature end of input"},
      {"2024-05-01T12:00", "premature end of input"},
      {"2024-05-01T12:00:00", "premature end of input"},
      {"2024-05-01T12:00:00+02", "premature end of input"},
      {"2024-05-01T12:00:00+0", "premature end of input"},
      {"2024-05-01T12:00:00.", "premature end of input"},
      {"2024-05-01T12:00:00Z and more", "trailing input"},
      {"2024-05-01T12:00:00UTC+01:00", "trailing input"},
      {"2024-02-30T00:00:00Z", "input is out of range"},
      {"2023-02-29T00:00:00Z", "input is out of range"},
      {"2024-05-01T24:00:00Z", "input is out of range"},
      {"2024-05-01T12:00:00+24:00", "input is out of range"},
      {"2024-05-01T12:00:00+01:60", "input is out of range"},
      {"2024-13-01T12:00:00Z", "input is out of range"},
      {"+1234567890123456789-01-01T00:00:00Z", "input is out of range"},
      {"2024-05-01 T12:00:00Z", "input contains invalid characters"},
      {"2024-05-01T12:00:00.xZ", "input contains invalid characters"},
      {"2024-05-01T12:00:00+0a:00", "input contains invalid characters"},
      {"2024/05/01T12:00:00Z", "input contains invalid characters"},
      {"20245-05-01T12:00:00Z", "input contains invalid characters"},
      {"2024-05-01T12:00:00UT", "input contains invalid characters"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(parsed(text), message) << text;
}

// Text written back reads to the same instant: fractions of 3, 6 or 9 digits, a leap
// second, years outside four digits.
TEST(UtcTime, WrittenTextReadsBackExactly) {
  // Fractions widen to the next group of three digits (.5 becomes .500, seven digits become nine)
  // and a zero fraction disappears. The +02:00 leap second moves to the previous UTC day and keeps
  // its :60.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"2024-05-01T12:00:00.5Z", "2024-05-01T12:00:00.500Z"},
      {"2024-05-01T12:00:00.1234567Z", "2024-05-01T12:00:00.123456700Z"},
      {"2024-05-01T12:00:00.000250Z", "2024-05-01T12:00:00.000250Z"},
      {"2024-05-01T12:00:00.123456789123Z", "2024-05-01T12:00:00.123456789Z"},
      {"2024-05-01T12:00:00.0Z", "2024-05-01T12:00:00Z"},
      {"2024-05-01T23:59:60Z", "2024-05-01T23:59:60Z"},
      {"2024-05-02T01:59:60.25+02:00", "2024-05-01T23:59:60.250Z"},
      {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
      {"-0001-12-31T23:59:59Z", "-0001-12-31T23:59:59Z"},
      {"+10000-01-01T00:00:00Z", "+10000-01-01T00:00:00Z"},
      {"1969-12-31T23:59:59.999999999Z", "1969-12-31T23:59:59.999999999Z"},
  };
  for (const auto& [text, written] : cases) {
    EXPECT_EQ(parsed(text), written) << text;
    // The written form must be a fixed point: parsing and writing it again changes nothing.
    EXPECT_EQ(parsed(written), written) << written;
  }
  // A leap second needs its own place in the order. Were 23:59:60.5 stored as 00:00:00.5 of the
  // next day, it would sort after midnight and the second comparison would fail.
  const auto leap = UtcTime::parse("2024-05-01T23:59:60.5Z").value();
  const auto before = UtcTime::parse("2024-05-01T23:59:59.5Z").value();
  const auto after = UtcTime::parse("2024-05-02T00:00:00Z").value();
  EXPECT_LT(before, leap);
  EXPECT_LT(leap, after);
  EXPECT_EQ((UtcTime{kNoon, 0}).to_string("+00:00"), "2024-05-01T12:00:00+00:00");
}

TEST(UtcTime, ClockStepsOf100Nanoseconds) {
  const auto t = UtcTime::now();
  EXPECT_EQ(t.nanos % 100, 0u);
  // Depends on the machine's clock being set later than kNoon.
  EXPECT_GT(t.seconds, kNoon);
}

TEST(UtcTime, JsonValue) {
  EXPECT_EQ(to_json_text(UtcTime{kNoon, 5}), "\"2024-05-01T12:00:00.000000005Z\"");
  // A number is refused rather than taken as seconds, while a string that fails to parse keeps the
  // parser's own message.
  EXPECT_EQ(read_json<UtcTime>(Json(5)).error().text,
            "invalid type: integer `5`, expected an RFC 3339 formatted date and time string");
  EXPECT_EQ(read_json<UtcTime>(Json("2024")).error().text, "premature end of input");
}

}  // namespace
}  // namespace folv::core
