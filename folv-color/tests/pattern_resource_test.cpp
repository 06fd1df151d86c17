#include "content/pattern_resource.hpp"

#include <gtest/gtest.h>

#include "converter/converted_objects.hpp"
#include "walk_fixture.hpp"

namespace folv::color {
namespace {

using testing::stream_text;
using testing::Walk;

const std::string kTiling = "/PatternType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 ";
const std::string kRgbAxial =
    "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] "
    "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>";

TEST(PatternResource, TilingPatterns) {
  {
    // Coloured: always a new Flate stream, the content rewritten under its own resources.
    Walk walk({stream_text(kTiling + "/PaintType 1 /Resources << /ColorSpace << /CS0 /DeviceRGB >> >>",
                           "/CS0 cs 0 0 1 sc 0 0 1 1 re f")});
    auto converted = convert_pattern(walk.context, walk.object(2)).value();
    ASSERT_TRUE(converted);
    const pdf::Stream& stream = *converted->as_stream();
    EXPECT_EQ(testing::inflate(stream.bytes()), "1 1 1 0 k 1 1 0 0 k 0 0 1 1 re f");
    EXPECT_EQ(stream.dict.get("Filter")->as_name(), "FlateDecode");
    EXPECT_EQ(pdf::to_pdf_syntax(*stream.dict.get("Resources")), "<<>>");
    Walk plain({stream_text(kTiling + "/PaintType 1", "0 0 1 1 re f")});
    EXPECT_TRUE(convert_pattern(plain.context, plain.object(2)).value());
  }
  const std::pair<std::string, std::string> cases[] = {
      {stream_text(kTiling + "/PaintType 2", "0 0 1 1 re f"), ""},
      {stream_text(kTiling + "/PaintType 2", "1 0 0 rg 0 0 1 1 re f"),
       "malformed: uncoloured tiling pattern sets 1 colour(s)"},
      {stream_text(kTiling + "/PaintType 1", "/CS0 cs"), "malformed: pattern content: unknown colour space /CS0"},
      {stream_text(kTiling + "/PaintType 3", ""), "malformed: tiling pattern without /PaintType 1 or 2"},
      {stream_text(kTiling + "/PaintType 2 0 R", ""), "malformed: tiling pattern without /PaintType 1 or 2"},
      {"<< /PatternType 1 /PaintType 1 >>", "malformed: pattern type 1 has the wrong object kind or is unknown"},
      {"<< /PatternType 2.0 >>", "malformed: pattern without an integer /PatternType"},
      {"<< /PatternType 2 >>", "malformed: shading pattern without /Shading"},
      {"<< /PatternType 2 /Shading << /ShadingType 9 >> >>", "malformed: pattern /Shading: unknown shading type 9"},
  };
  for (const auto& [text, message] : cases) {
    Walk walk({text});
    auto converted = convert_pattern(walk.context, walk.object(2));
    if (message.empty()) {
      EXPECT_EQ(converted.value(), std::nullopt);
    } else {
      ASSERT_FALSE(converted) << text;
      EXPECT_EQ(converted.error().message(), message);
    }
  }
}

TEST(PatternResource, ShadingPatterns) {
  Walk walk({"<< /PatternType 2 /Shading 3 0 R >>", kRgbAxial,
             "<< /PatternType 2 /Shading " + kRgbAxial + " /ExtGState << /CA 0.5 >> >>"});
  // A referenced shading is converted in place; the pattern stays.
  EXPECT_EQ(convert_pattern(walk.context, walk.object(2)).value(), std::nullopt);
  ASSERT_NE(walk.replacement(3), nullptr);
  // A direct one makes a new pattern; its graphics state without colour stays.
  auto direct = convert_pattern(walk.context, walk.object(4)).value();
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->as_dictionary()->get("Shading")->as_dictionary()->get("ColorSpace")->as_name(), "DeviceCMYK");
  EXPECT_EQ(pdf::to_pdf_syntax(*direct->as_dictionary()->get("ExtGState")), "<</CA 0.5>>");
}

TEST(PatternResource, ShadingKindsAndTypes) {
  const std::pair<std::string, std::string> cases[] = {
      {"<< /ShadingType 2.0 >>", "malformed: shading without an integer /ShadingType"},
      {stream_text("/ShadingType 2", ""), "malformed: shading type 2 must be a dictionary"},
      {"<< /ShadingType 4 >>", "malformed: shading type 4 must be a stream"},
      {"<< /ShadingType 8 >>", "malformed: unknown shading type 8"},
      {"/Name", "malformed: shading is a Name, expected a dictionary or stream"},
  };
  for (const auto& [text, message] : cases) {
    Walk walk({text});
    auto converted = convert_shading_resource(walk.context, walk.object(2));
    ASSERT_FALSE(converted) << text;
    EXPECT_EQ(converted.error().message(), message);
  }
}

TEST(PatternResource, ANewFunctionNeedsAFreeObjectNumber) {
  Walk walk({kRgbAxial});
  ObjectNumbers last(ObjectNumbers::kEnd - 1);
  walk.converted.numbers = &last;
  ASSERT_TRUE(convert_shading_resource(walk.context, walk.object(2)));
  EXPECT_TRUE(walk.converted.replacements.contains(pdf::ObjectId{ObjectNumbers::kEnd - 1, 0}));
  auto exhausted = convert_shading_resource(walk.context, walk.object(2));
  ASSERT_FALSE(exhausted);
  EXPECT_EQ(exhausted.error().message(), "malformed: object id space for converted objects is exhausted");
}

}  // namespace
}  // namespace folv::color
