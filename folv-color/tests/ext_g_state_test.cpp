/*
 * Feeds small hand-written PDF objects to convert_ext_g_state and convert_type3_font and compares
 * each outcome, as text, with the expected one. The tests build a Walk from object texts numbered
 * from 2, convert object 2 and read one of three outcomes: an error, an empty optional meaning the
 * object stays as it is, or a new object to use instead. A changed glyph takes another route: it
 * appears as a replacement held by the walk under the glyph's own object number. The walk's
 * context carries state from call to call, so each case gets a fresh one.
 */
#include "content/ext_g_state.hpp"

#include <gtest/gtest.h>

#include "content/type3_font.hpp"
#include "walk_fixture.hpp"

namespace folv::color {
namespace {

using testing::stream_text;
using testing::Walk;

// Object 2 is the tested value; object 3 a group with a DeviceRGB /CS, object 4 one without.
std::vector<std::string> with_groups(std::string tested) {
  return {std::move(tested),
          stream_text("/Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency /CS /DeviceRGB >>", "0 0 1 1 re f"),
          stream_text("/Subtype /Form /BBox [0 0 1 1]", "")};
}

TEST(ExtGState, SoftMasksAndFonts) {
  struct Case {
    std::string state;
    std::string result;  // the new state in PDF syntax, "kept", or the error
  };
  // The backdrop [1 0 0] becomes [0 1 1 0]: each ink is one minus its RGB component, and black is
  // 0. A backdrop needs one number per component of the group's space, so [0.5] fails against the
  // three of DeviceRGB. The first two states hold no backdrop colour and are kept.
  const Case cases[] = {
      {"<< /SMask /None /LW 2 >>", "kept"},
      {"<< /SMask << /S /Alpha /G 3 0 R >> >>", "kept"},
      {"<< /SMask << /S /Luminosity /G 3 0 R /BC [1 0 0] >> >>",
       "<</SMask <</BC [0 1 1 0] /G 3 0 R /S /Luminosity>>>>"},
      {"<< /SMask << /G 3 0 R /BC [0.5] >> >>",
       "malformed: /SMask: soft mask /BC has 1 values, the group colour space has 3"},
      {"<< /SMask << /G 4 0 R /BC [0] >> >>", "malformed: /SMask: soft mask /BC needs the /G group to have a /CS"},
      {"<< /SMask << /G 3 0 R /BC [0 /Red 0] >> >>", "malformed: /SMask: soft mask /BC holds a non-number"},
      {"<< /SMask << /G << >> >> >>", "malformed: /SMask: soft mask without an indirect /G"},
      {"<< /SMask /Other >>", "malformed: /SMask: /SMask /Other is neither a dictionary nor /None"},
      {"<< /SMask 2 0 R >>", "malformed: /SMask: object 2 0 contains itself"},
      {"<< /Font [4 0 R 10] >>", "malformed: ExtGState /Font: object 4 0: font is a Stream, expected a dictionary"},
      {"<< /Font [<< /Subtype /TrueType >> 10] >>", "kept"},
      {"<< /Font [] >>", "malformed: ExtGState /Font is empty"},
      {"<< /Font << /F 1 >> >>", "malformed: ExtGState /Font is not an array"},
      {"[1]", "malformed: ExtGState is a Array, expected a dictionary"},
  };
  for (const Case& c : cases) {
    Walk walk(with_groups(c.state));
    // The converter is called directly, so the object being converted has to be marked as open by
    // hand. The case whose /SMask is 2 0 R relies on this entry to be reported as containing
    // itself.
    walk.context.visiting.push_back({2, 0});  // as the walk does
    auto converted = convert_ext_g_state(walk.context, walk.object(2), {});
    const std::string got = !converted   ? converted.error().message()
                            : *converted ? pdf::to_pdf_syntax(**converted)
                                         : "kept";
    EXPECT_EQ(got, c.result) << c.state;
  }
}

TEST(ExtGState, ABackdropInASpaceTheMapperKeepsIsKept) {
  Walk walk(with_groups("<< /SMask << /G 3 0 R /BC [0 0 0] >> >>"));
  // With DeviceRGB in this set the mapper leaves the backdrop's space alone, so nothing in the
  // state changes and the result is an empty optional, not an equal copy.
  walk.mapper.kept.insert(PdfColorSpace::Kind::DeviceRGB);
  const auto converted = convert_ext_g_state(walk.context, walk.object(2), {});
  ASSERT_TRUE(converted) << converted.error().message();
  EXPECT_EQ(*converted, std::nullopt);
}

TEST(Type3Font, GlyphProceduresAreRewrittenUnlessUncoloured) {
  const std::string font = "<< /Type /Font /Subtype /Type3 /CharProcs << /a 3 0 R >> >>";
  struct Case {
    std::string glyph;
    std::string result;  // the rewritten glyph, "kept", or the error
  };
  // A glyph that starts with d1 takes its colour from the text around it, so its own rg is left as
  // written. In the fourth glyph the characters 1d1 do not count as that operator, and the rg
  // after them is converted as in a d0 glyph.
  const Case cases[] = {
      {stream_text("", "0 0 d0 1 0 0 rg 0 0 1 1 re f"), "0 0 d0 0 1 1 0 k 0 0 1 1 re f"},
      {stream_text("", "0 0 d0 0 0 1 1 re f"), "kept"},
      {stream_text("", "1 0 0 0 1 1 d1 1 0 0 rg"), "kept"},
      {stream_text("", "1 0 0 0 1 1d1 1 0 0 rg"), "1 0 0 0 1 1d1 0 1 1 0 k"},
      {"<< /Length 0 >>", "malformed: /CharProcs /a: object 3 0: glyph procedure is a Dictionary, expected a stream"},
      {stream_text("/Filter /JBIG2Decode", ""), "unsupported: /CharProcs /a: object 3 0: JBIG2Decode"},
  };
  for (const Case& c : cases) {
    Walk walk({font, c.glyph});
    // The flag uncoloured_glyphs is read from the last scope at the end of each case, so one scope
    // must be open before the call.
    walk.context.scopes.emplace_back();
    auto converted = convert_type3_font(walk.context, walk.object(2), {});
    std::string got;
    if (!converted) {
      got = converted.error().message();
    } else {
      EXPECT_EQ(*converted, std::nullopt);  // the glyph is referenced: the font stays
      // The replacement stream is stored deflated, so it is inflated before the comparison.
      got = walk.replacement(3) ? testing::inflate(walk.replacement(3)->as_stream()->bytes()) : "kept";
    }
    // Only the start is compared, so whatever follows the expected text in a glyph or message goes
    // unchecked.
    EXPECT_TRUE(got.starts_with(c.result)) << got;
    // The spaces around d1 matter in this search: they leave out the 1d1 glyph, for which the flag
    // must stay false.
    EXPECT_EQ(walk.context.scopes.back().uncoloured_glyphs, c.glyph.find(" d1 ") != std::string::npos);
  }
}

TEST(Type3Font, OtherFontsAndTheFontsOwnResources) {
  // Object 9 does not exist, yet the TrueType font that names it is kept, so these entries must
  // not be followed for other font types.
  const std::pair<std::string, std::string> cases[] = {
      {"<< /Subtype /TrueType /CharProcs 9 0 R /Resources 9 0 R >>", "kept"},
      {"<< /Type /Font >>", "kept"},
      {"<< /Subtype /Type3 >>", "malformed: Type3 font without /CharProcs"},
      {"<< /Subtype /Type3 /CharProcs 7 >>", "malformed: /CharProcs is a Integer, expected a dictionary"},
      {"<< /Subtype /Type3 /CharProcs << >> /Resources 7 >>",
       "malformed: /Resources is a Integer, expected a dictionary"},
      {"<< /Subtype /Type3 /CharProcs << >> /Resources << >> >>", "kept"},
      // An indirect /Resources becomes the converted direct dictionary.
      {"<< /Subtype /Type3 /CharProcs << >> /Resources 3 0 R >>",
       "<</CharProcs <<>> /Resources <<>> /Subtype /Type3>>"},
      {"(font)", "malformed: font is a String, expected a dictionary"},
  };
  for (const auto& [font, result] : cases) {
    Walk walk({font, "<< >>"});
    auto converted = convert_type3_font(walk.context, walk.object(2), {});
    const std::string got = !converted   ? converted.error().message()
                            : *converted ? pdf::to_pdf_syntax(**converted)
                                         : "kept";
    EXPECT_EQ(got, result) << font;
    // No scope was opened before the call, so one found here would have been left behind by the
    // conversion, be it a success or an error.
    EXPECT_TRUE(walk.context.scopes.empty());
  }
}

}  // namespace
}  // namespace folv::color
