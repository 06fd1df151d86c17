#include "content/resource_walk.hpp"

#include <gtest/gtest.h>

#include "walk_fixture.hpp"

namespace folv::color {
namespace {

using testing::dict_of;
using testing::Walk;

const std::string kWalkedRgbAxial =
    "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] "
    "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>";
const std::string kCmykAxial =
    "<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 1 0] "
    "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0 0] /C1 [0 0 1 0] /N 1 >> >>";

TEST(ResourceWalk, AReferencedObjectIsConvertedOnceAndItsReferenceStays) {
  Walk walk({kWalkedRgbAxial});
  const pdf::Dictionary category = dict_of("<< /Sh1 2 0 R /Sh2 2 0 R >>");
  EXPECT_EQ(walk_shading_dict(walk.context, category).value(), std::nullopt);
  // The shading and its new function, created once.
  EXPECT_EQ(walk.converted.replacements.size(), 2u);
  ASSERT_NE(walk.replacement(2), nullptr);
  EXPECT_EQ(walk.replacement(2)->as_dictionary()->get("ColorSpace")->as_name(), "DeviceCMYK");
  // A second page of the same file skips it.
  const int colors = walk.mapper.colors;
  EXPECT_EQ(walk_shading_dict(walk.context, category).value(), std::nullopt);
  EXPECT_EQ(walk.mapper.colors, colors);
  EXPECT_TRUE(walk.context.visiting.empty());
}

TEST(ResourceWalk, AnUnchangedObjectIsNotRecordedAndIsConvertedAgain) {
  Walk walk({kCmykAxial});
  const pdf::Dictionary category = dict_of("<< /Sh1 2 0 R >>");
  EXPECT_EQ(walk_shading_dict(walk.context, category).value(), std::nullopt);
  EXPECT_EQ(walk_shading_dict(walk.context, category).value(), std::nullopt);
  EXPECT_TRUE(walk.converted.replacements.empty());
  EXPECT_EQ(walk.mapper.colors, 2);  // one probe at each visit
}

TEST(ResourceWalk, ADirectEntryIsReplacedInPlace) {
  Walk walk({});
  const pdf::Dictionary category = dict_of("<< /Sh0 << /ShadingType 2 /ColorSpace /DeviceCMYK >> /Sh1 " +
                                           kWalkedRgbAxial + " /Sh2 << /ShadingType 2 /ColorSpace /DeviceCMYK >> >>");
  auto walked = walk_shading_dict(walk.context, category).value();
  ASSERT_TRUE(walked);
  ASSERT_EQ(walked->size(), 3u);
  EXPECT_EQ((walked->begin() + 1)->key, "Sh1");
  EXPECT_EQ((walked->begin() + 1)->value.as_dictionary()->get("ColorSpace")->as_name(), "DeviceCMYK");
  EXPECT_TRUE((walked->begin() + 1)->value.as_dictionary()->get("Function")->is_reference());
  EXPECT_EQ((walked->begin() + 2)->value, (category.begin() + 2)->value);
}

// A chain of coloured tiling patterns, each painting the next: `count` patterns from object 2.
std::vector<std::string> pattern_chain(int count) {
  std::vector<std::string> objects;
  for (int i = 0; i < count; ++i) {
    const std::string resources = i + 1 < count ? fmt::format("/Resources << /Pattern << /P {} 0 R >> >>", i + 3) : "";
    objects.push_back(testing::stream_text(
        fmt::format("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 {}", resources),
        "0 0 1 1 re f"));
  }
  return objects;
}

TEST(ResourceWalk, RefusalsCarryThePlaceOfTheFailure) {
  struct Case {
    std::vector<std::string> objects;
    std::string category;
    std::string message;
  };
  const std::string self_painting = testing::stream_text(
      "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 "
      "/Resources << /Pattern << /P0 2 0 R >> >>",
      "");
  const Case cases[] = {
      {{self_painting},
       "<< /P0 2 0 R >>",
       "malformed: /Pattern /P0: object 2 0: /Pattern /P0: object 2 0 contains itself"},
      {{}, "<< /P0 9 0 R >>", "malformed: /Pattern /P0: reference does not resolve: object (9, 0) is missing"},
      {{}, "<< /P0 7 >>", "malformed: /Pattern /P0: pattern is a Integer, expected a dictionary or stream"},
      {{},
       "<< /P#FF << /PatternType 1 >> >>",
       "malformed: /Pattern /P\uFFFD: pattern type 1 has the wrong object kind or is unknown"},
  };
  for (const Case& c : cases) {
    Walk walk(c.objects);
    auto walked = walk_pattern_dict(walk.context, dict_of(c.category));
    ASSERT_FALSE(walked) << c.category;
    EXPECT_EQ(walked.error().message(), c.message);
    EXPECT_TRUE(walk.context.visiting.empty());
  }
}

TEST(ResourceWalk, ThirtyTwoObjectsMayBeOpenAtOnceButNotThirtyThree) {
  Walk deep(pattern_chain(32));
  EXPECT_TRUE(walk_pattern_dict(deep.context, dict_of("<< /P 2 0 R >>")));
  Walk deeper(pattern_chain(33));
  auto walked = walk_pattern_dict(deeper.context, dict_of("<< /P 2 0 R >>"));
  ASSERT_FALSE(walked);
  EXPECT_TRUE(walked.error().text().ends_with("/Pattern /P: object nesting deeper than 32 at object 34 0"))
      << walked.error().text();
}

// A Type 3 font without /Resources (object 2) whose glyph (object 3) selects the named space CS0.
std::vector<std::string> shared_font() {
  return {"<< /Type /Font /Subtype /Type3 /CharProcs << /a 3 0 R >> >>",
          testing::stream_text("", "0 0 d0 /CS0 cs 0 0 1 1 re f")};
}

TEST(ResourceWalk, AFontWithoutResourcesIsConvertedAtEveryUseAndComparedWithTheRecord) {
  const auto named = [](PdfColorSpace space) { return NamedColorSpaces{{"CS0", std::move(space)}}; };
  const pdf::Dictionary fonts = dict_of("<< /F1 2 0 R >>");
  {
    Walk walk(shared_font());
    ASSERT_TRUE(walk_font_dict(walk.context, fonts, named({PdfColorSpace::DeviceGray{}})));
    ASSERT_NE(walk.replacement(3), nullptr);
    // Under another space whose colours convert alike: accepted.
    ASSERT_TRUE(walk_font_dict(walk.context, fonts, named({PdfColorSpace::CalGray{"calgray:1"}})));
    EXPECT_EQ(walk.converted.replacements.size(), 1u);
    auto walked = walk_font_dict(walk.context, fonts, named({PdfColorSpace::DeviceCMYK{}}));
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error().message(),
              "unsupported: /Font /F1: object 2 0: /CharProcs /a: object 3 0 depends on the enclosing resources and "
              "is used under different colour spaces");
  }
  {
    // With its own resources the font is skipped once recorded.
    std::vector<std::string> objects = shared_font();
    objects[0] =
        "<< /Type /Font /Subtype /Type3 /CharProcs << /a 3 0 R >> /Resources << /ColorSpace << /CS0 "
        "/DeviceRGB >> >> >>";
    Walk walk(objects);
    ASSERT_TRUE(walk_font_dict(walk.context, fonts, {}));
    ASSERT_NE(walk.replacement(2), nullptr);
    const int colors = walk.mapper.colors;
    ASSERT_TRUE(walk_font_dict(walk.context, fonts, {}));
    EXPECT_EQ(walk.mapper.colors, colors);
  }
}

TEST(ResourceWalk, ASingleObjectWalkAnswersADirectValueAndRecordsAReference) {
  Walk walk({kWalkedRgbAxial});
  auto direct = walk_shading_object(walk.context, walk.object(2)).value();
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->as_dictionary()->get("ColorSpace")->as_name(), "DeviceCMYK");
  EXPECT_EQ(walk_shading_object(walk.context, pdf::Object(pdf::ObjectId{2, 0})).value(), std::nullopt);
  EXPECT_NE(walk.replacement(2), nullptr);
}

}  // namespace
}  // namespace folv::color
