#include "folv/color/inline_rebuild.hpp"

#include <gtest/gtest.h>

#include "image_fakes.hpp"

namespace folv::color {
namespace {

using testing::InvertingMapper;

InlineImage image(InlineEntries entries, std::string data) { return {std::move(entries), std::move(data)}; }

TEST(InlineRebuild, WritesTheConvertedImageWithTheOldExtraEntries) {
  InvertingMapper mapper;
  const InlineImage rgb = image(
      {{"W", "2"}, {"H", "1"}, {"BPC", "8"}, {"CS", "/RGB"}, {"D", "[1 0 1 0 1 0]"}, {"I", "true"}, {"A B", "/x"}},
      std::string("\xFF\x00\x00\x00\x00\x00", 6));
  auto out = mapper.convert_inline_image(rgb);
  ASSERT_TRUE(out) << out.error().message();
  const InlineEntries expected = {{"W", "2"},   {"H", "1"},    {"BPC", "8"}, {"CS", "/CMYK"},
                                  {"F", "/Fl"}, {"I", "true"}, {"A B", "/x"}};
  EXPECT_EQ(out->entries, expected);
  // /D inverted the samples before the mapper inverted them back.
  EXPECT_EQ(testing::inflate(out->data), std::string("\xFF\x00\x00\x00\x00\x00\x00\x00", 8));
  EXPECT_TRUE(write_inline_image(*out).starts_with("BI /W 2 /H 1 /BPC 8 /CS /CMYK /F /Fl /I true /A#20B /x ID "));
}

TEST(InlineRebuild, MasksAndKeptSpacesComeBackUnchanged) {
  InvertingMapper mapper;
  const InlineImage cases[] = {
      image({{"IM", "true"}, {"W", "10"}, {"H", "3"}}, "123456"),
      image({{"W", "1"}, {"H", "1"}, {"BPC", "8"}, {"CS", "/CMYK"}, {"F", "/JPX"}}, "x"),
  };
  for (const auto& kept : cases) EXPECT_EQ(mapper.convert_inline_image(kept).value(), kept);
}

TEST(InlineRebuild, Failures) {
  InvertingMapper mapper;
  const std::pair<InlineImage, std::string> cases[] = {
      {image({{"W", "1"}, {"H", "1"}, {"BPC", "8"}, {"CS", "[/I /RGB 0 <000000>]"}}, "a"),
       "unsupported: inline image with an Indexed colour space array"},
      {image({{"W", "1"}, {"H", "1"}, {"BPC", "8"}, {"CS", "/Lab"}}, "a"),
       "malformed: inline image colour space Lab is unknown"},
      {image({{"W", "1"}, {"H", "1"}, {"BPC", "8"}}, "a"), "malformed: inline image has no /CS"},
      {image({{"W", "1 2"}, {"CS", "/G"}}, "a"),
       "malformed: inline image /W: malformed: trailing bytes after an inline image value"},
      {image({{"W", "1"}, {"H", "1"}, {"BPC", "8"}, {"CS", "3"}}, "a"),
       "malformed: inline image /CS is not a name: Int(3)"},
      {image({{"W", "1"}, {"BPC", "8"}, {"CS", "/G"}}, "a"), "malformed: image has no /Height"},
  };
  for (const auto& [input, message] : cases) {
    auto out = mapper.convert_inline_image(input);
    EXPECT_EQ(out ? "converted" : out.error().message(), message);
  }
}

}  // namespace
}  // namespace folv::color
