/*
 * Converts one-pixel inline images through a mapper that knows a table of named spaces, then
 * checks both the rewritten /CS and the names reported at the end.
 */
#include "converter/scope_mapper.hpp"

#include <gtest/gtest.h>

#include "image_fakes.hpp"

namespace folv::color {
namespace {

InlineImage image_in(std::string space) {
  // /CS must stay the fourth entry, because the test reads the converted space from entries[3].
  return {{{"W", "1"}, {"H", "1"}, {"BPC", "8"}, {"CS", std::move(space)}}, "abcd"};
}

TEST(ScopeMapper, RecordsTheNamesThatInlineImagesStillUse) {
  testing::InvertingMapper inner;
  NamedColorSpaces named;
  named.emplace("Cs0", PdfColorSpace{PdfColorSpace::DeviceCMYK{}});
  named.emplace("DeviceRGB", PdfColorSpace{PdfColorSpace::DeviceCMYK{}});
  ScopeMapper mapper(inner, named);

  EXPECT_EQ(mapper.convert_inline_image(image_in("/Cs0")).value(), image_in("/Cs0"));  // kept
  // A named space cannot hide the device space: the samples are converted as RGB.
  EXPECT_EQ(mapper.convert_inline_image(image_in("/DeviceRGB")).value().entries[3].second, "/CMYK");
  EXPECT_EQ(mapper.convert_inline_image(image_in("/Missing")).error().message(),
            "malformed: inline image colour space Missing is unknown");
  // CMYK is here because the RGB image was rewritten to it; the failed lookup of Missing adds
  // nothing.
  EXPECT_EQ(mapper.kept_names(), (std::set<std::string>{"CMYK", "Cs0"}));
}

}  // namespace
}  // namespace folv::color
