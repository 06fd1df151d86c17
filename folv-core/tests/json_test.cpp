#include "folv/core/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace folv::core {
namespace {

struct SyntaxCase {
  std::string text;
  std::string message;
};

// Every syntax message with the position where reading stopped: the line counts from
// 1 and the column is the number of bytes of that line consumed.
TEST(JsonParse, SyntaxMessagesAndPositions) {
  const std::string deep(128, '[');
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[\n1,\n]", "trailing comma at line 3 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uD800", "EOF while parsing a string at line 1 column 7"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.a", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{}\n  x", "trailing characters at line 2 column 3"},
      {deep, "recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& c : cases) {
    auto r = parse_json(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
}

TEST(JsonParse, NestingJustBelowTheLimitIsRead) {
  std::string text = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse_json(text).has_value());
}

TEST(JsonParse, NumberKinds) {
  auto kind = [](std::string_view text) { return parse_json(text).value().type(); };
  using T = Json::value_t;
  EXPECT_EQ(kind("3"), T::number_unsigned);
  EXPECT_EQ(kind("3.0"), T::number_float);
  EXPECT_EQ(kind("3e0"), T::number_float);
  EXPECT_EQ(kind("-3"), T::number_integer);
  EXPECT_EQ(kind("18446744073709551615"), T::number_unsigned);
  EXPECT_EQ(kind("18446744073709551616"), T::number_float);
  EXPECT_EQ(kind("-9223372036854775808"), T::number_integer);
  EXPECT_EQ(kind("-9223372036854775809"), T::number_float);

  auto minus_zero = parse_json("-0").value();
  ASSERT_TRUE(minus_zero.is_number_float());
  EXPECT_TRUE(std::signbit(minus_zero.get<double>()));
  EXPECT_EQ(parse_json("-9223372036854775808").value().get<std::int64_t>(), INT64_MIN);
  EXPECT_EQ(parse_json("18446744073709551616").value().get<double>(), 18446744073709551616.0);
  // Correct rounding of the decimal text, and underflow to zero rather than an error.
  EXPECT_EQ(parse_json("0.1").value().get<double>(), 0.1);
  EXPECT_EQ(parse_json("2.2250738585072011e-308").value().get<double>(), 2.2250738585072011e-308);
  EXPECT_EQ(parse_json("1e-400").value().get<double>(), 0.0);
}

TEST(JsonParse, StringsAndRepeatedKeys) {
  auto v = parse_json(R"({"b":1,"a":"x\u00e9\ud83d\ude00\/\n","b":2})").value();
  EXPECT_EQ(v["b"], 2);  // the last occurrence wins
  EXPECT_EQ(v["a"].get<std::string>(), "x\xC3\xA9\xF0\x9F\x98\x80/\n");
  // Keys iterate in byte order whatever the order of the text.
  EXPECT_EQ(v.begin().key(), "a");
}

TEST(JsonParse, RefusingRepeatedKeysAtAnyDepth) {
  EXPECT_EQ(parse_json(R"({"a":{"b":1,"b":2}})", RepeatedKeys::Refuse).error().message(),
            "duplicate field `b` at line 1 column 15");
  EXPECT_EQ(parse_json(R"([{"a":1},{"a":2}])", RepeatedKeys::Refuse).value().size(), 2u);
}

// A value of at most the bound is read whole, whatever follows it; one a byte longer is
// none, with the reader back at its start, however it would have ended.
TEST(JsonTextReader, ValueWithinABound) {
  const struct {
    std::string text;  // the value, then ",0]"
    bool within;       // of a bound of 8 bytes
  } cases[] = {
      {"\"123456\"", true},  {"\"1234567\"", false},         {"12345678", true},
      {"123456789", false},  {"[1,[2,[3]]]", false},         {"[[[[]]]]", true},
      {"\"\\u00e9\"", true}, {"\"1234\\u00e9\"", false},     {"\"\\ud83d\\ude00\"", false},
      {"true", true},        {std::string(200, '['), false},
  };
  for (const auto& c : cases) {
    const std::string text = " " + c.text + ",0]";
    JsonTextReader reader(text);
    auto read = reader.value_within(8);
    ASSERT_TRUE(read) << c.text << ": " << read.error().message();
    EXPECT_EQ(read->has_value(), c.within) << c.text;
    if (c.within) {
      EXPECT_EQ(**read, parse_json(c.text).value()) << c.text;
    } else {
      EXPECT_EQ(reader.position(), (TextPosition{1, 1})) << c.text;
    }
  }
  // A syntax error within the bound is reported as such.
  EXPECT_EQ(JsonTextReader("[1,x]").value_within(8).error().message(), "expected value at line 1 column 4");
  EXPECT_EQ(JsonTextReader("\"12\"").value_within(8).value(), Json("12"));
}

TEST(JsonWrite, CompactAndPretty) {
  auto v = parse_json(R"({"z":[1,-2,3.0,1e16,null,true],"a":{"k":"q\"\\\u0001\u007f/é"},"e":[],"o":{}})").value();
  EXPECT_EQ(write_json(v), R"({"a":{"k":"q\"\\\u0001)"
                           "\x7f"
                           R"(/é"},"e":[],"o":{},"z":[1,-2,3.0,1e+16,null,true]})");
  EXPECT_EQ(write_json_pretty(parse_json(R"({"a":[1,{"b":null}],"e":[]})").value()),
            "{\n  \"a\": [\n    1,\n    {\n      \"b\": null\n    }\n  ],\n  \"e\": []\n}");
}

TEST(JsonWrite, IndentingACompactTextKeepsItsKeyOrder) {
  const std::string compact = R"({"z":{"k":"a,b:{\"[]}"},"a":[1,{},[],{"b":null}],"e":[]})";
  EXPECT_EQ(indent_json(compact),
            "{\n  \"z\": {\n    \"k\": \"a,b:{\\\"[]}\"\n  },\n  \"a\": [\n    1,\n    {},\n    [],\n"
            "    {\n      \"b\": null\n    }\n  ],\n  \"e\": []\n}");
  // A tree's compact text indents to the tree's pretty text.
  const Json tree = parse_json(compact).value();
  EXPECT_EQ(indent_json(write_json(tree)), write_json_pretty(tree));
}

TEST(JsonWrite, MalformedUtf8IsReplacedSoTheTextStaysJson) {
  std::string out;
  append_json_string(out,
                     "a\xff"
                     "b\xC3\xA9");
  EXPECT_EQ(out,
            "\"a\xEF\xBF\xBD"
            "b\xC3\xA9\"");
  EXPECT_TRUE(parse_json(out).has_value());
}

}  // namespace
}  // namespace folv::core
