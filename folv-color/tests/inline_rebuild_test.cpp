/*
 * Checks the conversion of whole inline images with an InvertingMapper, whose results can be
 * worked out by hand. An image enters as ordered pairs of key and value text plus raw data,
 * through the mapper's own method or through a free function that also takes a resolver for named
 * colour spaces, and comes back in the same form. Depending on its colour space and coding, its
 * samples are rewritten, its palette alone is converted, or it returns untouched. The last test
 * fixes the error messages.
 */
#include "images/inline_rebuild.hpp"

#include <gtest/gtest.h>

#include "image_fakes.hpp"

namespace folv::color {
namespace {

using testing::InvertingMapper;

InlineImage image(InlineEntries entries, std::string data) { return {std::move(entries), std::move(data)}; }

// The first pixel FF 00 00 becomes 00 FF FF under /D, the mapper turns it back into FF 00 00, and
// a fourth component of 0 is added. As /D has been applied to the samples, it must not appear
// among the new entries, or it would be applied twice.
TEST(InlineRebuild, WritesTheConvertedImageWithTheOldExtraEntries) {
  InvertingMapper mapper;
  const InlineImage rgb = image(
      {{"W", "2"}, {"H", "1"}, {"BPC", "8"}, {"CS", "/RGB"}, {"D", "[1 0 1 0 1 0]"}, {"I", "true"}, {"A B", "/x"}},
      std::string("\xFF\x00\x00\x00\x00\x00", 6));
  auto out = mapper.convert_inline_image(rgb);
  ASSERT_TRUE(out) << out.error().message();
  constexpr std::string_view kParms = "<</Predictor 15 /Colors 4 /Columns 2 /BitsPerComponent 8>>";
  // The comparison includes order: the rewritten entries come first, then the extra ones in the
  // order they had.
  const InlineEntries expected = {{"W", "2"},      {"H", "1"},   {"BPC", "8"},
                                  {"CS", "/CMYK"}, {"F", "/Fl"}, {"DP", std::string(kParms)},
                                  {"I", "true"},   {"A B", "/x"}};
  EXPECT_EQ(out->entries, expected);
  // /D inverted the samples before the mapper inverted them back.
  const pdf::Object parms(pdf::Dictionary{{"Predictor", pdf::Object::integer(15)},
                                          {"Colors", pdf::Object::integer(4)},
                                          {"Columns", pdf::Object::integer(2)}});
  EXPECT_EQ(testing::inflate_rows(out->data, &parms), std::string("\xFF\x00\x00\x00\x00\x00\x00\x00", 8));
  EXPECT_TRUE(write_inline_image(*out).starts_with(
      fmt::format("BI /W 2 /H 1 /BPC 8 /CS /CMYK /F /Fl /DP {} /I true /A#20B /x ID ", kParms)));
}

// Palette images keep their samples, filters and /Decode; their colour space becomes the
// palette in the output family, written where the old one stood.
TEST(InlineRebuild, PaletteImagesConvertTheirPalette) {
  // The palette entry FF0000 becomes 00ffff00 and 0000FF becomes ffff0000: three inverted
  // components and a zero. /D may stay because it maps samples to palette indexes, and those do
  // not change.
  InvertingMapper mapper;
  const InlineImage literal =
      image({{"W", "2"}, {"H", "1"}, {"BPC", "8"}, {"CS", "[/I /RGB 1 <FF0000 0000FF>]"}, {"D", "[1 0]"}}, "\x01\x00");
  auto out = mapper.convert_inline_image(literal);
  ASSERT_TRUE(out) << out.error().message();
  const InlineEntries expected = {
      {"W", "2"}, {"H", "1"}, {"BPC", "8"}, {"CS", "[/I /CMYK 1 <00ffff00ffff0000>]"}, {"D", "[1 0]"}};
  EXPECT_EQ(out->entries, expected);
  EXPECT_EQ(out->data, literal.data);

  // A named Indexed space of the resources, and a base among them.
  const PdfColorSpace rgb{PdfColorSpace::DeviceRGB{}};
  const PdfColorSpace named{PdfColorSpace::Indexed{Box<PdfColorSpace>(rgb), 0, std::string("\xFF\xFF\x00", 3)}};
  // Stands in for the page's resources: CS1 is a complete Indexed space, CS2 a base to be named
  // inside an inline array, and other names go to the device families.
  const ColorSpaceResolver resolve = [&](std::string_view name) -> std::optional<PdfColorSpace> {
    if (name == "CS1") return named;
    if (name == "CS2") return rgb;
    return device_family_of_name(name);
  };
  auto by_name =
      rebuild_inline_image(image({{"W", "1"}, {"H", "1"}, {"BPC", "8"}, {"CS", "/CS1"}}, "\x00"), resolve, mapper);
  ASSERT_TRUE(by_name) << by_name.error().message();
  EXPECT_EQ(by_name->entries[3].second, "[/I /CMYK 0 <0000ff00>]");
  // The lookup may also be a literal string: abc is 61 62 63, which inverts to 9e 9d 9c.
  auto over_named = rebuild_inline_image(
      image({{"W", "1"}, {"H", "1"}, {"BPC", "8"}, {"CS", "[/Indexed /CS2 0 (abc)]"}}, "\x00"), resolve, mapper);
  ASSERT_TRUE(over_named) << over_named.error().message();
  EXPECT_EQ(over_named->entries[3].second, "[/I /CMYK 0 <9e9d9c00>]");
}

// /D is folded into the palette here: under [1 0] sample 0 means grey 1, which inverts to
// 00000000, and sample 1 means grey 0, which gives ffffff00. The coded data can then stay as it
// is, so /F and /DP stay too while /D goes.
TEST(InlineRebuild, CodedOneBitImagesKeepTheirDataUnderAPalette) {
  InvertingMapper mapper;
  const InlineImage fax =
      image({{"W", "8"}, {"H", "2"}, {"BPC", "1"}, {"CS", "/G"}, {"D", "[1 0]"}, {"F", "/CCF"}, {"DP", "<< /K -1 >>"}},
            "fax data");
  auto out = mapper.convert_inline_image(fax);
  ASSERT_TRUE(out) << out.error().message();
  const InlineEntries expected = {{"W", "8"},    {"H", "2"},
                                  {"BPC", "1"},  {"CS", "[/I /CMYK 1 <00000000ffffff00>]"},
                                  {"F", "/CCF"}, {"DP", "<< /K -1 >>"}};
  EXPECT_EQ(out->entries, expected);
  EXPECT_EQ(out->data, fax.data);
  // With this set the grey image needs no palette and comes back whole, /D included.
  mapper.gray_as_black = true;
  EXPECT_EQ(mapper.convert_inline_image(fax).value(), fax);
}

// A stencil mask has no colours of its own and /CMYK is already the output family, so the data is
// returned as it came even where a filter is named.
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
  const auto pixel = [](std::string space) {
    return image({{"W", "1"}, {"H", "1"}, {"BPC", "8"}, {"CS", space}}, "a");
  };
  // A lookup needs (hival + 1) times the base's components in bytes, so hival 0 over /RGB needs 3,
  // and the two bytes of <0000> are refused.
  const std::pair<InlineImage, std::string> cases[] = {
      {pixel("[/I /RGB 0 <0000>]"), "malformed: Indexed lookup has 2 bytes, hival 0 with 3 components needs 3"},
      {pixel("[/I /RGB 256 <000000>]"), "malformed: inline image Indexed hival Int(256) is not an integer in 0..=255"},
      {pixel("[/I /RGB 0]"), "malformed: inline image Indexed colour space has 3 elements, expected 4"},
      {pixel("[/I /Lab 0 <000000>]"), "malformed: inline image colour space Lab is unknown"},
      {pixel("[/I [/CalRGB << >>] 0 <000000>]"),
       "unsupported: inline image Indexed base Array([Name(\"CalRGB\"), Dict({})]) is not a name"},
      {pixel("[/I /RGB 0 3]"), "malformed: inline image Indexed lookup is not a string: Int(3)"},
      {pixel("/Lab"), "malformed: inline image colour space Lab is unknown"},
      {image({{"W", "1"}, {"H", "1"}, {"BPC", "8"}}, "a"), "malformed: inline image has no /CS"},
      {image({{"W", "1 2"}, {"CS", "/G"}}, "a"),
       "malformed: inline image /W: malformed: trailing bytes after an inline image value"},
      {pixel("3"), "malformed: inline image /CS is not a name: Int(3)"},
      {image({{"W", "1"}, {"BPC", "8"}, {"CS", "/G"}}, "a"), "malformed: image has no /Height"},
  };
  for (const auto& [input, message] : cases) {
    auto out = mapper.convert_inline_image(input);
    EXPECT_EQ(out ? "converted" : out.error().message(), message);
  }
}

}  // namespace
}  // namespace folv::color
