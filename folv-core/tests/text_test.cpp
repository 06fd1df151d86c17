/*
 * Fixes the exact characters produced by the text helpers for numbers, quoted strings, excerpts
 * and trimming. Numbers have several layouts that differ in when they use an exponent and how they
 * round, so the same values are run through them side by side. The tables favour values at the
 * borders of these rules.
 */
#include "folv/core/text.hpp"
#include "folv/core/text_shortest.hpp"

#include <limits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace folv::core::text {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// One value with its three layouts; an empty display means that the layout is not compared in this
// table.
struct DoubleCase {
  double value;
  std::string_view display;
  std::string_view debug;
  std::string_view json;
};

// Quoted input is cut at a character's start, what is cut told by its size.
TEST(TextTest, ExcerptBoundsQuotedInput) {
  EXPECT_EQ(excerpt("short"), "short");
  // The limit is 200 bytes unless given, and the note tells the rest: 300 - 200 = 100.
  EXPECT_EQ(excerpt(std::string(300, 'a')), std::string(200, 'a') + "\u2026 (100 more bytes)");
  // The text has 6 bytes and é takes the third and fourth. A cut at 3 would split it, so the cut
  // moves back to 2 and leaves 4 bytes.
  EXPECT_EQ(excerpt("ab\u00e9cd", 3), "ab\u2026 (4 more bytes)");
}

// display never uses an exponent. debug uses one from 1e16 up and below 0.0001, and json from 1e16
// up and below 0.00001, so 0.00001 is 1e-5 in debug but spelled out in json. NaN loses its sign,
// and json turns all non-finite values into null.
TEST(TextTest, DoubleLayouts) {
  const DoubleCase cases[] = {
      {612.0, "612", "612.0", "612.0"},
      {0.5, "0.5", "0.5", "0.5"},
      {-2.5, "-2.5", "-2.5", "-2.5"},
      {0.0, "0", "0.0", "0.0"},
      {-0.0, "-0", "-0.0", "-0.0"},
      {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004", "0.30000000000000004"},
      {123.456, "123.456", "123.456", "123.456"},
      {0.0001, "0.0001", "0.0001", "0.0001"},
      {0.00001, "0.00001", "1e-5", "0.00001"},
      {0.000015, "0.000015", "1.5e-5", "0.000015"},
      {1e-6, "0.000001", "1e-6", "1e-6"},
      {1e-7, "0.0000001", "1e-7", "1e-7"},
      {1.25e-7, "0.000000125", "1.25e-7", "1.25e-7"},
      {1.5e-7, "0.00000015", "1.5e-7", "1.5e-7"},
      {1e15, "1000000000000000", "1000000000000000.0", "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998", "9999999999999998.0", "9999999999999998.0"},
      {1e16, "10000000000000000", "1e16", "1e+16"},
      {1.5e16, "15000000000000000", "1.5e16", "1.5e+16"},
      {1.5e17, "150000000000000000", "1.5e17", "1.5e+17"},
      {-1e21, "-1000000000000000000000", "-1e21", "-1e+21"},
      {1.7976931348623157e308, std::string_view(), "1.7976931348623157e308", "1.7976931348623157e+308"},
      {5e-324, std::string_view(), "5e-324", "5e-324"},
      {nan, "NaN", "NaN", "null"},
      {-nan, "NaN", "NaN", "null"},
      {inf, "inf", "inf", "null"},
      {-inf, "-inf", "-inf", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.debug);
    // Skips the largest and smallest doubles, whose long display forms are checked in the next
    // test.
    if (!c.display.empty()) {
      EXPECT_EQ(display(c.value), c.display);
    }
    EXPECT_EQ(debug(c.value), c.debug);
    EXPECT_EQ(json_float(c.value), c.json);
  }
}

// The largest double has 309 digits, 17 significant ones and then zeros. The smallest has its 5 at
// the 324th decimal place, after 323 zeros.
TEST(TextTest, DisplayOfExtremesHasNoExponent) {
  const std::string big = display(1.7976931348623157e308);
  EXPECT_EQ(big.size(), 309u);
  EXPECT_EQ(big.substr(0, 17), "17976931348623157");
  EXPECT_EQ(big.find_first_not_of('0', 17), std::string::npos);
  const std::string tiny = display(5e-324);
  EXPECT_EQ(tiny, "0." + std::string(323, '0') + "5");
}

TEST(TextTest, AppendJsonFloatAppends) {
  std::string out = "[";
  append_json_float(out, 1.0);
  out += ',';
  append_json_float(out, inf);
  EXPECT_EQ(out, "[1.0,null");
}

// Widening to double first would show extra digits: 0.1f would come out as 0.10000000149011612.
// Digits beyond the shortest form are filled with zeros, as for 1e20f.
TEST(TextTest, FloatUsesDigitsOfTheNarrowValue) {
  const struct {
    float value;
    std::string_view display;
    std::string_view debug;
  } cases[] = {
      {0.1f, "0.1", "0.1"},
      {1.0f / 3.0f, "0.33333334", "0.33333334"},
      {16777216.0f, "16777216", "16777216.0"},
      {1e20f, "100000000000000000000", "1e20"},
      {-0.0f, "-0", "-0.0"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN", "NaN"},
      {-std::numeric_limits<float>::infinity(), "-inf", "-inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.debug);
    EXPECT_EQ(display(c.value), c.display);
    EXPECT_EQ(debug(c.value), c.debug);
  }
}

// Ties go to the even digit: 0.125 gives 0.12 and 0.375 gives 0.38. 1.005 is no tie, since the
// stored double lies just below it, hence 1.00. The sign survives rounding to zero, and -1
// decimals gives no fraction.
TEST(TextTest, FixedRoundsHalfToEvenOnTheBinaryValue) {
  const struct {
    double value;
    int decimals;
    std::string_view text;
  } cases[] = {
      {0.125, 2, "0.12"},     {0.375, 2, "0.38"},  {2.5, 0, "2"},
      {3.5, 0, "4"},          {-0.04, 1, "-0.0"},  {1.005, 2, "1.00"},
      {3.14159, 4, "3.1416"}, {612.0, 1, "612.0"}, {1e21, 1, "1000000000000000000000.0"},
      {0.5, -1, "0"},         {nan, 2, "NaN"},     {inf, 1, "inf"},
      {-inf, 1, "-inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fixed(c.value, c.decimals), c.text);
  }
  // Sign, 309 digits, then the point and two decimals: the longest integer part a double can have.
  EXPECT_EQ(fixed(-1.7976931348623157e308, 2).size(), 1 + 309 + 3u);
}

// Rounds the shortest decimal form with ties away from zero, so 1.005 gives 1.01 and -2.5 gives
// -3, unlike fixed. A carry may add a digit: 9.9996 becomes 10.000.
TEST(TextTest, FixedShortestRoundsTheValueAsWritten) {
  const struct {
    double value;
    int decimals;
    std::string_view text;
  } cases[] = {
      {10.555, 2, "10.56"},     {1.005, 2, "1.01"},
      {0.125, 2, "0.13"},       {-2.5, 0, "-3"},
      {9.9996, 3, "10.000"},    {99.5, 0, "100"},
      {612, 1, "612.0"},        {-0.0, 4, "-0.0000"},
      {-0.00001, 4, "-0.0000"}, {1e21, 1, "1000000000000000000000.0"},
      {3.14159, 4, "3.1416"},   {nan, 2, "NaN"},
      {-inf, 1, "-inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fixed_shortest(c.value, c.decimals), c.text);
  }
}

TEST(TextTest, QuotedEscapes) {
  const struct {
    std::string_view text;
    std::string_view quoted;
  } cases[] = {
      {"", R"("")"},
      {"abc def", R"("abc def")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"it's", R"("it's")"},
      {"\t\r\n", R"("\t\r\n")"},
      {std::string_view("a\0b", 3), R"("a\0b")"},
      {"\x07\x1b\x7f", R"("\u{7}\u{1b}\u{7f}")"},
      {"\u00a0\u3000", R"("\u{a0}\u{3000}")"},          // space separators other than U+0020
      {"a\u200bb\u200d", R"("a\u{200b}b\u{200d}")"},    // format characters
      {"\u2028\u2029", R"("\u{2028}\u{2029}")"},        // line and paragraph separators
      {"\ue000\U0010fffd", R"("\u{e000}\u{10fffd}")"},  // private use
      {"\u0378", R"("\u{378}")"},                       // unassigned
      {"e\u0301", R"("e\u{301}")"},                     // grapheme extender
      {"\u00e9 \u65e5\u672c \U0001f600", "\"\u00e9 \u65e5\u672c \U0001f600\""},
      {"a\xff"
       "b",
       R"("a\xffb")"},
      {"\xe2\x82"
       "A",
       R"("\xe2\x82A")"},                     // truncated sequence
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // encoded surrogate
      {"\xc0\xaf", R"("\xc0\xaf")"},          // overlong form
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(quoted(c.text), c.quoted);
  }
}

// Only the ends are trimmed, so the space in "x y" stays. An invalid byte is not white space and
// stops the trimming.
TEST(TextTest, TrimRemovesUnicodeWhiteSpace) {
  const struct {
    std::string_view text;
    std::string_view trimmed;
  } cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"\u0085\u00a0 x y \u2028\u2029\u3000", "x y"},
      {"\u200bx", "\u200bx"},  // a format character is no white space
      {" \xff ", "\xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trim(c.text), c.trimmed);
  }
}

}  // namespace
}  // namespace folv::core::text
