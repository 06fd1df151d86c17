#include "folv/core/input.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "read_cases.hpp"

namespace folv::core {
namespace {

using testing::check_reads;

constexpr std::string_view kId = "01ARZ3NDEKTSV4RRFFQ69G5FAV";

// An input with only its seven required keys, as written back.
constexpr std::string_view kDefaults =
    R"({"id":"01ARZ3NDEKTSV4RRFFQ69G5FAV","stored_path":"/c/inputs/ab.pdf","filename":"a.pdf","hash_hex":"ab",)"
    R"("kind":"Pdf","pages":3,"svg_embed":null,"bleed_override":null,"page_range":"",)"
    R"("page_size_pt":{"w":595.28,"h":841.89},"page_size_detected":false,"page_sizes_pt":[],)"
    R"("repeat_when_exhausted":false,"color_convert":true})";

std::string required_keys(std::string_view extra) {
  return fmt::format(
      R"({{"id":"{}","stored_path":"/c/inputs/ab.pdf","filename":"a.pdf","hash_hex":"ab","kind":"Pdf","pages":3,"page_range":""{}}})",
      kId, extra);
}

TEST(Input, ObjectForm) {
  const std::string plain = required_keys(""), unknown = required_keys(R"(,"svg_embed":null,"rasterize":{"x":[1]})"),
                    convert_null = required_keys(R"(,"color_convert":null)"),
                    size_null = required_keys(R"(,"page_size_pt":null)"),
                    sizes_null = required_keys(R"(,"page_sizes_pt":null)"),
                    svg_case = required_keys(R"(,"svg_embed":"vectorPreserve")");
  check_reads<Input>({
      {plain, kDefaults},
      {unknown, kDefaults},
      {R"({"id":"01arz3ndektsv4rrffq69g5fav","stored_path":"/c/inputs/ab.pdf","filename":"a.pdf","hash_hex":"ab","kind":{"Pdf":null},"pages":3,"page_range":""})",
       kDefaults},
      {convert_null, "error: invalid type: null, expected a boolean"},
      {size_null, "error: invalid type: null, expected struct Size"},
      {sizes_null, "error: invalid type: null, expected a sequence"},
      {svg_case, "error: unknown variant `vectorPreserve`, expected `VectorPreserve` or `Rasterize300Dpi`"},
      {R"({"kind":"pdf"})", "error: unknown variant `pdf`, expected one of `Pdf`, `Png`, `Jpg`, `Svg`, `Tiff`"},
      {R"({"pages":4294967296})", "error: invalid value: integer `4294967296`, expected u32"},
      {R"({"pages":-1})", "error: invalid value: integer `-1`, expected u32"},
      {R"({"pages":3.0})", "error: invalid type: floating point `3.0`, expected u32"},
      {R"({"id":"01ARZ3NDEKTSV4RRFFQ69G5FA"})", "error: invalid length"},
      {R"({"id":"01ARZ3NDEKTSV4RRFFQ69G5FAU"})", "error: invalid character"},
      {R"({"id":"81ARZ3NDEKTSV4RRFFQ69G5FAV"})", "error: invalid character"},
      {R"({"id":"01ARZ3NDEKTSV4RRFFQ69G5FAV","stored_path":"s","filename":"f","hash_hex":"h","pages":1})",
       "error: missing field `kind`"},
  });
}

TEST(Input, ArrayForm) {
  constexpr std::string_view nine =
      R"("01ARZ3NDEKTSV4RRFFQ69G5FAV","/c/inputs/ab.pdf","a.pdf","ab","Pdf",3,null,null,"")";
  const std::string array_nine = fmt::format("[{}]", nine),
                    array_fifteen = fmt::format(R"([{},[1,2],true,[[1,2]],true,false,0])", nine),
                    list = fmt::format("[[{}],[]]", nine);
  check_reads<Input>({
      {array_nine, kDefaults},
      {R"(["01ARZ3NDEKTSV4RRFFQ69G5FAV","/c/inputs/ab.pdf","a.pdf","ab","Pdf",3,null,null])",
       "error: invalid length 8, expected struct Input with 14 elements"},
      {array_fifteen, "error: invalid length 15, expected fewer elements in array"},
  });
  check_reads<std::vector<Input>>({
      {"null", "error: invalid type: null, expected a sequence"},
      {"{}", "error: invalid type: map, expected a sequence"},
      {"[1]", "error: invalid type: integer `1`, expected struct Input"},
      {list, "error: invalid length 0, expected struct Input with 14 elements"},
  });
}

TEST(Input, EveryKindAndModeRoundTrips) {
  for (std::string_view variant :
       {R"("kind":"Png","pages":1,"svg_embed":null)", R"("kind":"Jpg","pages":1,"svg_embed":null)",
        R"("kind":"Tiff","pages":1,"svg_embed":null)", R"("kind":"Svg","pages":1,"svg_embed":"VectorPreserve")",
        R"("kind":"Svg","pages":1,"svg_embed":"Rasterize300Dpi")"}) {
    const std::string text = fmt::format(
        R"({{"id":"{}","stored_path":"p","filename":"f","hash_hex":"h",{},)"
        R"("bleed_override":{{"top":9.0,"right":0.0,"bottom":0.0,"left":-0.0}},"page_range":"1-3, 5",)"
        R"("page_size_pt":{{"w":612.0,"h":792.0}},"page_size_detected":true,"page_sizes_pt":[{{"w":612.0,"h":792.0}}],)"
        R"("repeat_when_exhausted":true,"color_convert":false}})",
        kId, variant);
    Json tree = parse_json(text).value();
    auto input = read_json<Input>(tree);
    ASSERT_TRUE(input) << input.error().text;
    EXPECT_EQ(to_json_text(*input), text);
    EXPECT_EQ(to_json_value(*input), tree);
  }
}

TEST(Input, Replies) {
  Input input = read_json<Input>(parse_json(kDefaults).value()).value();
  EXPECT_EQ(to_json_text(InputAddReply{input.id, input}),
            fmt::format(R"({{"input_id":"{}","input":{}}})", kId, kDefaults));
  EXPECT_EQ(to_json_text(InputAddBatchReply{{input}, {}}), fmt::format(R"({{"added":[{}],"failed":[]}})", kDefaults));
  EXPECT_EQ(to_json_text(InputAddBatchReply{{}, {{"/x/\"b\".pdf", "not a PDF"}}}),
            R"({"added":[],"failed":[{"path":"/x/\"b\".pdf","error":"not a PDF"}]})");

  std::string out = "{";
  serialize_id_field(out, "export", input.id);
  out += '}';
  EXPECT_EQ(out, fmt::format(R"({{"export":"{}"}})", kId));
}

}  // namespace
}  // namespace folv::core
