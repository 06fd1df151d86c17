#include <gtest/gtest.h>

#include <fmt/format.h>

#include "folv/vdp/datasource.hpp"
#include "source_files.hpp"

namespace folv::vdp {
namespace {

using testing::show;
using testing::TempDir;
using testing::write_file;

TEST(LoadJson, ReadsAnArrayOfObjects) {
  const struct {
    std::string_view name;
    std::string_view text;
    std::string_view shown;
  } cases[] = {
      {"empty array", " [ ] ", ""},
      {"keys in byte order", R"([{"b":"x","a":1},{"a":2}])", "a:Int b:Text\ni:1 | t:x\ni:2 | -"},
      {"later keys are no columns", R"([{"a":true},{"a":false,"z":1}])", "a:Bool\nb:true\nb:false"},
      {"elements that are no objects are passed over", R"([{"a":1},2,{"a":3}])", "a:Int\ni:1\ni:3"},
      {"numbers", R"([{"f":1.0,"big":9223372036854775808,"neg":-9223372036854775808,"e":1e2}])",
       "big:Float e:Float f:Float neg:Int\nf:9223372036854776000 | f:100 | f:1 | i:-9223372036854775808"},
      {"nested values as compact text", R"([{"a":[1, 2],"o":{"y":null,"x":"s"},"n":null}])",
       "a:Text n:Text o:Text\nt:[1,2] | - | t:{\"x\":\"s\",\"y\":null}"},
      {"later cells stay as read", R"([{"a":1},{"a":"x"},{"a":null}])", "a:Int\ni:1\nt:x\n-"},
      {"a repeated key keeps its last value", R"([{"a":1,"a":"two"}])", "a:Text\nt:two"},
      {"an empty first object", R"([{},{"a":1}])", "\n\n"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    write_file(dir / "d.json", c.text);
    EXPECT_EQ(show(load_json(dir / "d.json")), c.shown) << c.name;
  }
}

TEST(LoadJson, Failures) {
  const struct {
    std::string_view name;
    std::string text;
    std::string_view error;
  } cases[] = {
      {"top-level object", R"({"a":1})", "JSON data source must be an array of objects"},
      {"first element a number", "[1,{}]", "JSON array elements must be objects"},
      {"byte-order mark", "\xEF\xBB\xBF[]", "JSON error: "},
      {"trailing text", "[] x", "JSON error: "},
      {"127 levels", R"([{"a":)" + std::string(125, '[') + std::string(125, ']') + "}]", ""},
      {"128 levels", R"([{"a":)" + std::string(126, '[') + std::string(126, ']') + "}]", "JSON error: "},
      {"invalid UTF-8", "[{\"a\":\"\xFF\"}]", "I/O error: "},
  };
  TempDir dir;
  for (const auto& c : cases) {
    write_file(dir / "d.json", c.text);
    auto loaded = load_json(dir / "d.json");
    if (c.error.empty()) {
      EXPECT_TRUE(loaded) << c.name << ": " << loaded.error().message();
      continue;
    }
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_TRUE(loaded.error().message().starts_with(c.error)) << c.name << ": " << loaded.error().message();
  }
  EXPECT_EQ(load_json(dir / "missing.json").error().kind(), VdpError::Kind::Io);
}

// A file past the file limit is refused with the limit and its name; one at the limit
// loads. A file over the default 256 MiB is refused from its size (sparse, written little).
TEST(LoadJson, RefusesAFilePastTheLimit) {
  TempDir dir;
  const std::string path = dir / "d.json";
  write_file(path, R"([{"a":1}])");
  EXPECT_TRUE(load_json(path, TextSourceLimits{.file_bytes = 9}));
  EXPECT_EQ(show(load_json(path, TextSourceLimits{.file_bytes = 8})),
            "error: I/O error: " + path + " is larger than the limit of 8 bytes for a data source");
  std::filesystem::resize_file(path, (std::uint64_t{256} << 20) + 1);
  EXPECT_EQ(show(load_json(path)),
            "error: I/O error: " + path + " is larger than the limit of 256 MiB for a data source");
}

// A cell's value longer than the field limit is refused with its place, before it is
// built: a huge string, number or nesting costs no more than the limit. A value at the
// limit loads. What is not kept (an element passed over, a whole document that is no
// array) is read for its syntax alone, at any length.
TEST(LoadJson, RefusesAValuePastTheFieldLimit) {
  const TextSourceLimits limits{.field_bytes = 16};
  const struct {
    std::string_view name;
    std::string text;
    std::string_view error;  // after "JSON error: ", before " of {path} is longer…"; empty: loads
  } cases[] = {
      {"a string at the limit", R"([{"a":"12345678901234"}])", ""},
      {"a string past the limit", R"([{"a":"123456789012345"}])", "the value of \"a\" in element 1 at line 1 column 6"},
      {"a number past the limit", "[{\"a\":1},\n {\"b\":1, \"a\":" + std::string(17, '9') + "}]",
       "the value of \"a\" in element 2 at line 2 column 13"},
      {"a nested value past the limit", R"([{"a":[[[[[[[[[]]]]]]]]]}])",
       "the value of \"a\" in element 1 at line 1 column 6"},
      {"an element passed over", "[{\"a\":1}," + std::string(17, '7') + ",[\"" + std::string(17, 'x') + "\"]]", ""},
  };
  TempDir dir;
  const std::string path = dir / "d.json";
  for (const auto& c : cases) {
    write_file(path, c.text);
    auto loaded = load_json(path, limits);
    if (c.error.empty()) {
      EXPECT_TRUE(loaded) << c.name << ": " << loaded.error().message();
      continue;
    }
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_EQ(loaded.error().message(),
              fmt::format("JSON error: {} of {} is longer than the limit of 16 bytes", c.error, path))
        << c.name;
  }
  // A top-level object past the limit is no array, and is refused as one once its syntax
  // is read whole.
  write_file(path, R"({"a":{"b":["123456789012345",)" + std::string(20, '1') + "]}}");
  EXPECT_EQ(show(load_json(path, limits)), "error: JSON data source must be an array of objects");
  write_file(path, R"({"a":{"b":["123456789012345",)" + std::string(20, '1') + "]}");
  EXPECT_EQ(show(load_json(path, limits)), "error: JSON error: EOF while parsing an object at line 1 column 51");
  // The default limit is 1 MiB: a 2 MiB string of a 3 MiB file.
  write_file(path, "[{\"a\":\"" + std::string(2 << 20, 'x') + "\"}]");
  EXPECT_EQ(show(load_json(path)), "error: JSON error: the value of \"a\" in element 1 at line 1 column 6 of " + path +
                                       " is longer than the limit of 1 MiB");
}

}  // namespace
}  // namespace folv::vdp
