/*
 * Checks how inline image values are read from text and how the results compare. One test runs a
 * table of inputs through parsed_value, which folds success and failure into a single string so
 * that both sorts of case share a loop. Another builds nested text to find the depth limit, and
 * the last compares values parsed from short texts.
 */
#include "content/content_value.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace folv::color {
namespace {

// The parser returns the value together with the offset where reading stopped. That offset is
// dropped here, so these cases cannot notice unread text after a value.
std::string parsed_value(std::string_view text) {
  auto value = parse_content_value(text, 0);
  return value ? content_value_debug(value->first) : value.error().message();
}

TEST(ContentValue, ParsesAndShowsEveryKind) {
  // Hex digits pair up across spaces, so <4 8656C 6C6F> reads as 48 65 6C 6C 6F. A lone last digit
  // is the high half of its byte: <A> gives 0xA0, which is 160.
  const std::pair<std::string, std::string> cases[] = {
      {"true", "Bool(true)"},
      {" null", "Null"},
      {"-3", "Int(-3)"},
      {"+7", "Int(7)"},
      {"0.5", "Real(0.5)"},
      {"2.", "Real(2.0)"},
      {"1e-5", "Real(1e-5)"},
      {"99999999999999999999", "Real(1e20)"},
      {"INF", "Real(inf)"},
      {"/DeviceRGB", "Name(\"DeviceRGB\")"},
      {"/A#20B", "Name(\"A#20B\")"},
      {"/", "Name(\"\")"},
      {"(hi)", "Str([104, 105])"},
      {"(a(b)\\n\\))", "Str([97, 40, 98, 41, 110, 41])"},
      {"<4 8656C 6C6F>", "Str([72, 101, 108, 108, 111])"},
      {"<A>", "Str([160])"},
      {"[1 0.5]", "Array([Int(1), Real(0.5)])"},
      {"<</W 8 /H 1>>", "Dict({\"W\": Int(8), \"H\": Int(1)})"},
      {"", "malformed: inline image value ends early"},
      {"(open", "malformed: unterminated string in inline image"},
      {"<4G>", "malformed: bad hex digit in inline image"},
      {"<48", "malformed: unterminated hex string in inline image"},
      {"<<1 2>>", "malformed: inline image dictionary key is not a name"},
      {")", "malformed: unexpected delimiter in inline image value"},
      {"[1", "malformed: inline image value ends early"},
      {"12a", "malformed: unreadable inline image value \"12a\""},
      {"0x10", "malformed: unreadable inline image value \"0x10\""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parsed_value(text), expected) << text;
}

TEST(ContentValue, NestingIsBoundedWithoutRecursion) {
  // Arrays and dictionaries alternate; the innermost holds one integer.
  const auto nested = [](std::size_t depth) {
    std::string open, close;
    for (std::size_t i = 0; i < depth; ++i) {
      open += i % 2 == 0 ? "[" : "<</K ";
      // Closers are inserted at the front so that they mirror the openers: depth 3 gives [<</K
      // [7]>>].
      close.insert(0, i % 2 == 0 ? "]" : ">>");
    }
    return open + "7" + close;
  };
  auto deepest = parse_content_value(nested(kContentValueDepthLimit), 0);
  ASSERT_TRUE(deepest) << deepest.error().message();
  EXPECT_EQ(deepest->second, nested(kContentValueDepthLimit).size());
  EXPECT_EQ(parsed_value(nested(3)), "Array([Dict({\"K\": Array([Int(7)])})])");
  const std::string refused = "malformed: inline image value nests arrays and dictionaries deeper than 500";
  EXPECT_EQ(parsed_value(nested(kContentValueDepthLimit + 1)), refused);
  // The depth limit has to stop this input before its missing closers are noticed.
  EXPECT_EQ(parsed_value(std::string(100'000, '[')), refused);
  EXPECT_EQ(parsed_value("<</A [1 /B] /C <</D (x)>>>>"),
            "Dict({\"A\": Array([Int(1), Name(\"B\")]), \"C\": Dict({\"D\": Str([120])})})");
  // /B has no value, so >> turns up where a value is expected.
  EXPECT_EQ(parsed_value("<</A 1 /B>>"), "malformed: unexpected delimiter in inline image value");
  EXPECT_EQ(parsed_value("[1 >>"), "malformed: unexpected delimiter in inline image value");
}

TEST(ContentValue, Equality) {
  const auto v = [](std::string_view text) { return parse_content_value(text, 0).value().first; };
  EXPECT_EQ(v("0.0"), v("-0.0"));
  EXPECT_NE(v("nan"), v("nan"));
  EXPECT_EQ(v("[]"), v("[ ]"));
  EXPECT_NE(v("[]"), v("<<>>"));
  // Entry order counts in a dictionary's equality.
  EXPECT_NE(v("<</A 1 /B 2>>"), v("<</B 2 /A 1>>"));
  EXPECT_NE(v("1"), v("1.0"));
  EXPECT_EQ(pack_hex_digits({4, 8, 6, 5, 6, 0xC, 6, 0xC, 6, 0xF}), "Hello");
}

}  // namespace
}  // namespace folv::color
