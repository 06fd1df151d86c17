// Records read straight from text.
#include "folv/core/record.hpp"

#include <gtest/gtest.h>

#include <string>

namespace folv::core {
namespace {

// Two required strings, so leaving out either one is an error.
struct Header {
  std::string id;
  std::string name;
};

// sizes tests a list inside a streamed record, and open a field that may be absent.
struct Box {
  std::string label;
  std::vector<double> sizes;
  std::optional<bool> open;
};

// Holds one record directly and one behind an optional, to show that both are read in place and
// not from a buffered copy.
struct Pair {
  Header head;
  std::optional<Header> spare;
};

}  // namespace

template <>
struct Record<Header> {
  static constexpr std::string_view name = "Header";
  static constexpr auto fields = rec::List{rec::required("id", &Header::id), rec::required("name", &Header::name)};
};

template <>
struct Record<Box> {
  static constexpr std::string_view name = "Box";
  static constexpr auto fields = rec::List{rec::required("label", &Box::label), rec::required("sizes", &Box::sizes),
                                           rec::optional("open", &Box::open)};
};

template <>
struct Record<Pair> {
  static constexpr std::string_view name = "Pair";
  static constexpr auto fields = rec::List{rec::required("head", &Pair::head), rec::optional("spare", &Pair::spare)};
};

namespace {

// Returns id before name whatever the order in the input, so a mix-up of keys shows. Errors use
// message(), which adds line and column to the bare text.
std::string read_header(std::string_view text) {
  auto r = read_json_text<Header>(text);
  return r ? r->id + "|" + r->name : r.error().message();
}

// Positions count the bytes consumed when the error is raised: after a scalar, before the
// bracket of a container, after the closing brace for a missing field.
TEST(RecordFromText, ObjectAndArrayForms) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"name":"b","x":[1,{"y":2}],"x":0,"id":"a"})", "a|b"},
      {R"(  ["a", "b"]  )", "a|b"},
      {R"({"id":"\ud83d\ude00\t","name":""})", "\xF0\x9F\x98\x80\t|"},
      {"{}", "missing field `id` at line 1 column 2"},
      {R"({"name":"b"})", "missing field `id` at line 1 column 12"},
      {R"({"id":"a","id":"b","name":"c"})", "duplicate field `id` at line 1 column 14"},
      {R"({"id":5,"name":"b"})", "invalid type: integer `5`, expected a string at line 1 column 7"},
      {R"({"id":[1],"name":"b"})", "invalid type: sequence, expected a string at line 1 column 6"},
      {"{\n  \"id\": -1.5\n}", "invalid type: floating point `-1.5`, expected a string at line 2 column 12"},
      {R"({"id":nul,"name":"b"})", "expected ident at line 1 column 10"},
      {"[]", "invalid length 0, expected struct Header with 2 elements at line 1 column 2"},
      {R"(["a"])", "invalid length 1, expected struct Header with 2 elements at line 1 column 5"},
      {R"(["a","b","c"])", "trailing characters at line 1 column 10"},
      {R"("abc")", "invalid type: string \"abc\", expected struct Header at line 1 column 5"},
      {"null", "invalid type: null, expected struct Header at line 1 column 4"},
      {R"({"id":"a","name":"b"} x)", "trailing characters at line 1 column 23"},
      {R"({"id":"a")", "EOF while parsing an object at line 1 column 9"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(read_header(text), expected) << text;
}

// open has no default, so an object may omit it but an array may not.
TEST(RecordFromText, OptionalFieldsMayBeLeftOutOfTheObjectOnly) {
  auto r = read_json_text<Box>(R"({"label":"x","sizes":[1,2.5]})");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->sizes, (std::vector<double>{1, 2.5}));
  EXPECT_EQ(r->open, std::nullopt);
  // The error stands after the closing bracket, the 8th byte, when the array turns out to have 2
  // of its 3 elements.
  EXPECT_EQ(read_json_text<Box>(R"(["x",[]])").error().message(),
            "invalid length 2, expected struct Box with 3 elements at line 1 column 8");
}

// Records held by fields stream too: their repeated keys and faults are seen where they stand.
TEST(RecordFromText, NestedRecordsStream) {
  // Only streaming can see a repeated key, since a tree holds one value per key. The inner record
  // is finished before the outer one goes on: the missing name is reported at its closing brace,
  // column 18, before spare is looked at.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"head":["a","b"],"spare":{"name":"d","id":"c"}})", "a|b c|d"},
      {R"({"spare":null,"head":{"id":"a","name":"b"}})", "a|b -"},
      {R"({"head":{"id":"a","id":"b"}})", "duplicate field `id` at line 1 column 22"},
      {R"({"head":{"id":"a"},"spare":{}})", "missing field `name` at line 1 column 18"},
      {R"({"head":{"id":"a","name":"b"},"spare":7})",
       "invalid type: integer `7`, expected struct Header at line 1 column 39"},
      {R"({"head":["a"]})", "invalid length 1, expected struct Header with 2 elements at line 1 column 13"},
      {R"({"head":{"id":"a","name":"b"},"spare":nul})", "expected ident at line 1 column 42"},
  };
  for (const auto& [text, expected] : cases) {
    auto r = read_json_text<Pair>(text);
    // An empty spare shows as "-", which sets null apart from a record with empty strings, shown
    // as "|".
    std::string got = r ? r->head.id + "|" + r->head.name + " " + (r->spare ? r->spare->id + "|" + r->spare->name : "-")
                        : r.error().message();
    EXPECT_EQ(got, expected) << text;
  }
}

}  // namespace
}  // namespace folv::core
