/*
 * Pins how an inline image is parsed out of a content stream and written back. The first two tests
 * push content strings through one helper that flattens either outcome into a string, so a table
 * row can hold a parsed image or an error message alike. They cover two ways of finding the end of
 * the data: by a computed length without a filter, and by a search for a plausible EI with one.
 * The last test sends an image through the writer and the reader again, then checks the helpers
 * that work on its keys.
 */
#include "images/inline_image.hpp"

#include <gtest/gtest.h>

namespace folv::color {
namespace {

// The image read from "BI" at the start of the content, shown as its entries, its data and
// what follows its EI; or the error's message.
std::string read(std::string_view content, const NamedColorSpaces& named = {}) {
  // Parsing starts at offset 2, just past the letters BI; after_ei is an offset into the same
  // content.
  auto image = read_inline_image(content, 2, named);
  if (!image) return image.error().message();
  std::string out;
  for (const auto& [key, value] : image->image.entries) out += "/" + key + "=" + value + " ";
  return out + "data=" + image->image.data + " rest=" + std::string(content.substr(image->after_ei));
}

TEST(InlineImage, ReadsUnfilteredDataByItsLength) {
  NamedColorSpaces named;
  named.emplace("CS0", PdfColorSpace{PdfColorSpace::ICCBased{4, "x"}});
  const std::pair<std::string, std::string> cases[] = {
      // 16 data bytes that hold EI themselves.
      {"BI /W 8 /H 2 /CS /G /BPC 8 ID 0123EI 89abcdeEI\nEI Q", "/W=8 /H=2 /CS=/G /BPC=8 data=0123EI 89abcdeEI rest= Q"},
      {"BI /W 8 /H 2 /CS /G /BPC 8 ID 0123EI 89abcdeEIEI", "/W=8 /H=2 /CS=/G /BPC=8 data=0123EI 89abcdeEI rest="},
      {"BI /W 8 /H 2 /CS /G /BPC 8 ID 0123EI 89abcdEIEI", "malformed: inline image data is not followed by EI"},
      {"BI /IM true /W 10 /H 3 ID 123456\nEI", "/IM=true /W=10 /H=3 data=123456 rest="},
      {"BI /W 1 /H 1 /BPC 8 /CS /CS0 ID abcd EI", "/W=1 /H=1 /BPC=8 /CS=/CS0 data=abcd rest="},
      {"BI /W 2 /H 1 /BPC 8 /CS [/I /RGB 1 <000000FFFFFF>] ID ab EI",
       "/W=2 /H=1 /BPC=8 /CS=[/I /RGB 1 <000000FFFFFF>] data=ab rest="},
      {"BI /#57 1 /H 1 /BPC 8 /CS /G ID a EI", "/W=1 /H=1 /BPC=8 /CS=/G data=a rest="},
      {"BI /W 1 /H 1 /BPC 8 /CS /Lab ID a EI", "malformed: unknown inline image colour space /Lab"},
      {"BI /W 1 /H 1 /BPC 8 ID a EI", "malformed: inline image lacks /ColorSpace"},
      {"BI /W -1 /H 1 /BPC 8 /CS /G ID a EI", "malformed: inline image /Width is not an integer"},
      {"BI /H 1 /BPC 8 /CS /G ID a EI", "malformed: inline image lacks /Width"},
      {"BI /W 1 /H 1 /BPC 8 /CS (G) ID a EI", "malformed: inline image colour space is neither a name nor an array"},
      {"BI /W 1 /H 1 /BPC 8 /CS [/DeviceN] ID a EI", "malformed: inline image colour space array /DeviceN"},
      {"BI /W 1 /H 1 /BPC 8 /CS [1] ID a EI", "malformed: inline image colour space array"},
      {"BI /W 1 /H 1 /BPC 8 /CS /G ID", "malformed: ID must be followed by whitespace"},
      {"BI /W 1 /H 1", "malformed: inline image without ID"},
      {"BI /W 10 BI", "malformed: unexpected token in inline image dictionary"},
      {"BI /W", "malformed: inline image dictionary ends without a value"},
      {"BI /W ID x", "malformed: inline image key /W has no value"},
      {"BI /W (abc ID", "malformed: unterminated literal string"},
  };
  for (const auto& [content, expected] : cases) EXPECT_EQ(read(content, named), expected) << content;
}

// A filter hides the data length, so an EI ends the data when what follows reads as content: Zq9
// or a stray ) makes the first EI part of the data, while /F1 12 Tf confirms it.
TEST(InlineImage, FilteredDataEndsAtAnEiThatContentFollows) {
  const std::pair<std::string, std::string> cases[] = {
      {"BI /F /AHx ID 00 EI Zq9 EI Q", "/F=/AHx data=00 EI Zq9 rest= Q"},
      {"BI /F /AHx ID 00 EI ) EI Q", "/F=/AHx data=00 EI ) rest= Q"},
      {"BI /F /AHx ID 00 EI /F1 12 Tf", "/F=/AHx data=00 rest= /F1 12 Tf"},
      {"BI /F /AHx ID EI Q", "/F=/AHx data= rest= Q"},
      {"BI /F /AHx ID 00 EIQ", "malformed: inline image without EI"},
  };
  for (const auto& [content, expected] : cases) EXPECT_EQ(read(content), expected) << content;
  // Sixteen tokens that read as content are enough.
  EXPECT_EQ(read("BI /Filter /Fl ID x EI 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 Zq9"),
            "/Filter=/Fl data=x rest= 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 Zq9");
}

TEST(InlineImage, WritesBackAndCarriesOverKeys) {
  const InlineImage image{{{"W", "8"}, {"A B", "1"}, {"F", "/Fl"}}, "xyz"};
  // The space inside the key is written as #20, since a bare one would end the name.
  EXPECT_EQ(write_inline_image(image), "BI /W 8 /A#20B 1 /F /Fl ID xyz\nEI");
  auto again = read_inline_image(write_inline_image(image), 2, {});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->image, image);

  const InlineEntries entries = {{"W", "1"},      {"H", "1"},    {"BPC", "8"},
                                 {"CS", "/G"},    {"I", "true"}, {"Width", "1"},
                                 {"IM", "false"}, {"w", "2"},    {"Intent", "/Perceptual"}};
  static constexpr std::string_view kWritten[] = {"Width",  "Height",      "BitsPerComponent", "ColorSpace",
                                                  "Filter", "DecodeParms", "Decode",           "Length"};
  InlineEntries kept = {{"F", "/Fl"}};
  // Keys are compared in their expanded form, so both W and Width are dropped, while w differs by
  // case and stays. Survivors are appended after what kept already holds.
  remaining_inline_image_entries(entries, kWritten, kept);
  EXPECT_EQ(kept, (InlineEntries{{"F", "/Fl"}, {"I", "true"}, {"IM", "false"}, {"w", "2"}, {"Intent", "/Perceptual"}}));
  EXPECT_EQ(expand_inline_image_key("DP"), "DecodeParms");
  EXPECT_EQ(expand_inline_image_key("Intent"), "Intent");
  EXPECT_TRUE(has_inline_filter({{"F", "/Fl"}}));
  EXPECT_FALSE(has_inline_filter({{"DP", "<<>>"}}));
}

}  // namespace
}  // namespace folv::color
