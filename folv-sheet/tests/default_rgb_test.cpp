/*
 * Loads pages and pictures as form XObjects with a default RGB profile on offer, and checks that
 * /DefaultRGB lands in the resources where DeviceRGB is painted and nowhere else. The table test
 * loads each small PDF with and without the profile and compares the two results. The other tests
 * look at what a FormSources remembers between loads, at content that does not decode, and at
 * picture inputs.
 */
#include "folv/sheet/pdfx/default_rgb.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "folv/sheet/pages/input_xobject.hpp"
#include "image_fixtures.hpp"
#include "page_pdf.hpp"

namespace folv::sheet {
namespace {

using testing::one_page_pdf;

// "none" keeps a missing /Resources apart from an empty one, which prints as <<>>.
std::string resources_text(const pdf::Dictionary& dict) {
  const pdf::Object* resources = dict.get("Resources");
  return resources != nullptr ? pdf::to_pdf_syntax(*resources) : "none";
}

// What add_default_rgb changed: "page <resources>" for the page's form and "<number>
// <resources>" for each object replaced, "profile" when the profile came along; or "error: …".
std::vector<std::string> changes(const pdf::testing::TempDir& dir, const std::string& bytes) {
  const auto path = dir / "a.pdf";
  pdf::testing::write_bytes(path, bytes);
  // Each call writes over the same a.pdf, so the cache and the sources are made anew and nothing
  // read for an earlier case can answer for this one.
  pdf::SourceCache cache;
  FormSources sources(cache);
  // The load without a profile is the baseline. It must succeed even in the case that expects an
  // error, which shows that the error comes from the default RGB step.
  auto plain = load_input_xobject(sources, path, core::InputKind::Pdf, std::nullopt, 1);
  EXPECT_TRUE(plain) << plain.error().message();
  // These three bytes are no ICC profile. The test only asks whether this very object comes along.
  const SharedObject profile = default_rgb_profile(std::make_shared<const std::string>("icc"));
  // The profile is handed over through a call that may also return an error. The lambda holds it
  // by reference, so the profile has to outlive the loads that use it.
  const DefaultRgbProfile give = [&] { return std::expected<SharedObject, core::CoreError>(profile); };
  auto managed = load_input_xobject(sources, path, core::InputKind::Pdf, std::nullopt, 1, {.default_rgb = give});
  if (!managed) return {"error: " + managed.error().message()};
  std::vector<std::string> found;
  if (resources_text(managed->dict) != resources_text(plain->dict))
    found.push_back("page " + resources_text(managed->dict));
  std::optional<std::string> carried;
  for (const auto& [id, object] : managed->objects) {
    // The profile is set aside and reported after the loop, so that "profile" comes last wherever
    // it stands among the objects.
    if (id == kDefaultRgbProfileId) {
      carried = object == profile ? "profile" : "another profile";
      continue;
    }
    // An object counts as replaced when the plain load did not have its number or had something
    // else under it; untouched objects stay out of the result.
    auto before = std::ranges::find(plain->objects, id, &SharedObjects::value_type::first);
    if (before == plain->objects.end() || before->second != object) {
      // A form is a stream and keeps its resources in the stream's dictionary, while a Type 3 font
      // is a plain dictionary.
      const pdf::Dictionary* dict = object->as_stream() ? &object->as_stream()->dict : object->as_dictionary();
      found.push_back(fmt::format("{} {}", id.number, resources_text(*dict)));
    }
  }
  if (carried) found.push_back(*carried);
  return found;
}

TEST(DefaultRgb, EveryPainterOfDeviceRgbNamesTheProfile) {
  // The profile is referenced as object 0 of generation 65535, which PDF reserves for the head of
  // the free list, so it cannot clash with an object of the source.
  const std::string with = "/ColorSpace <</DefaultRGB [/ICCBased 0 65535 R]>>";
  struct Case {
    std::string name;
    std::string resources;
    std::string content;
    // These become objects 5, 6 and so on, which is how the resources and the expected changes
    // refer to them.
    std::vector<std::string> extra;
    // An empty list means that both loads agree and that no profile was carried.
    std::vector<std::string> changes;
  };
  // What matters is whose resources the colour is looked up in. An image uses those of the content
  // that draws it, so the page changes and the image does not; a form or Type 3 font changes
  // itself. A spot colour's alternate space and a group's /CS count even when no content paints. A
  // font without /Resources is given one holding just the default if its glyphs name no resource.
  // If a glyph draws /I from inherited resources, new ones would hide them, so the page is
  // refused.
  const std::vector<Case> cases = {
      {"rg on the page", "<< /Font << >> >>", "1 0 0 rg", {}, {"page <</Font <<>> " + with + ">>", "profile"}},
      {"CMYK and CIE RGB only",
       "<< /ColorSpace << /C0 [/CalRGB << /WhitePoint [1 1 1] >>] >> >>",
       "0 0 0 1 k /C0 cs 1 0 0 sc",
       {},
       {}},
      {"inline images", "<< >>", "BI /W 1 /H 1 /CS /G /BPC 8 ID x EI", {}, {}},
      {"an RGB inline image",
       "<< >>",
       "BI /W 1 /H 1 /CS /RGB /BPC 8 ID xyz EI",
       {},
       {"page <<" + with + ">>", "profile"}},
      {"a spot colour over DeviceRGB beside the page's own spaces",
       "<< /ColorSpace << /C0 [/Separation /Gold /DeviceRGB 5 0 R] >> >>",
       "",
       {"<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 0] /N 1 >>"},
       {"page <</ColorSpace <</C0 [/Separation /Gold /DeviceRGB 5 0 R] /DefaultRGB [/ICCBased 0 65535 R]>>>>",
        "profile"}},
      {"an RGB shading",
       "<< /Shading << /Sh0 << /ColorSpace /DeviceRGB /ShadingType 2 >> >> >>",
       "/Sh0 sh",
       {},
       {"page <</Shading <</Sh0 <</ColorSpace /DeviceRGB /ShadingType 2>>>> " + with + ">>", "profile"}},
      {"an image indexed over DeviceRGB beside a grey shading pattern",
       "<< /XObject << /Im0 5 0 R >> /Pattern << /P0 << /PatternType 2 /Shading << /ColorSpace /DeviceGray >> >> >> >>",
       "/Im0 Do",
       {"<< /Subtype /Image /Width 1 /Height 1 /ColorSpace [/Indexed /DeviceRGB 0 <000000>] /BitsPerComponent 8 "
        "/Length 1 >>\nstream\nx\nendstream"},
       {"page <</Pattern <</P0 <</PatternType 2 /Shading <</ColorSpace /DeviceGray>>>>>> /XObject <</Im0 5 0 R>> " +
            with + ">>",
        "profile"}},
      {"a DefaultRGB of the source's own",
       "<< /ColorSpace << /DefaultRGB 5 0 R >> >>",
       "1 0 0 rg",
       {"[/ICCBased 6 0 R]", "<< /N 3 /Length 0 >>\nstream\n\nendstream"},
       {}},
      // The form's resources are shared with the page: the form gets a copy of its own.
      {"a form painting rg under shared resources",
       "5 0 R",
       "/Fm0 Do",
       {"<< /XObject << /Fm0 6 0 R >> >>",
        "<< /Subtype /Form /BBox [0 0 1 1] /Resources 5 0 R /Length 8 >>\n"
        "stream\n1 0 0 rg\nendstream"},
       {"6 <</XObject <</Fm0 6 0 R>> " + with + ">>", "profile"}},
      {"a Type 3 glyph painting rg without resources",
       "<< /Font << /T3 5 0 R >> >>",
       "BT /T3 1 Tf (a) Tj ET",
       {"<< /Type /Font /Subtype /Type3 /CharProcs << /a 6 0 R >> >>",
        "<< /Length 17 >>\nstream\n0 0 d0 0 1 0 rg f\nendstream"},
       {"5 <<" + with + ">>", "profile"}},
      {"a glyph drawing an image of resources it inherits",
       "<< /Font << /T3 5 0 R >> >>",
       "",
       {"<< /Type /Font /Subtype /Type3 /CharProcs << /a 6 0 R >> >>",
        "<< /Length 20 >>\nstream\n0 0 d0 1 0 0 rg /I Do\nendstream"},
       {"error: pdf: object (5, 0) paints in DeviceRGB but has no /Resources of its own to hold a /DefaultRGB"}},
      {"a transparency group in DeviceRGB",
       "<< /XObject << /Fm0 5 0 R >> >>",
       "/Fm0 Do",
       {"<< /Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency /CS /DeviceRGB >> /Resources << >> /Length 0 >>"
        "\nstream\n\nendstream"},
       {"5 <<" + with + ">>", "profile"}},
  };
  pdf::testing::TempDir dir;
  for (const Case& c : cases) {
    // All cases fail at the same line below, so the name is what tells them apart.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(changes(dir, one_page_pdf(c.resources, c.content, c.extra)), c.changes);
  }
}

// What a page's content paints is remembered by the streams it lists: pages that share a
// stream share the answer, and a page of other streams gets its own.
TEST(DefaultRgb, PagesListingTheSameStreamsShareWhatTheirContentPaints) {
  pdf::testing::TempDir dir;
  const auto path = dir / "shared.pdf";
  // Objects 3 to 6 are pages 1 to 4. Stream 7 paints in RGB and stream 8 in grey, and the
  // resources are all empty, so the listed streams alone decide the answer.
  pdf::testing::write_bytes(
      path, pdf::testing::pdf_from_objects(
                {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << >> /Contents 7 0 R >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << >> /Contents [8 0 R] >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << >> /Contents 7 0 R >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << >> /Contents [8 0 R 7 0 R] >>",
                 "<< /Length 8 >>\nstream\n1 0 0 rg\nendstream", "<< /Length 3 >>\nstream\n0 g\nendstream"}));
  pdf::SourceCache cache;
  // One FormSources serves all the loads, because the memory under test lives in it.
  FormSources sources(cache);
  const SharedObject profile = default_rgb_profile(std::make_shared<const std::string>("icc"));
  const DefaultRgbProfile give = [&] { return std::expected<SharedObject, core::CoreError>(profile); };
  std::vector<bool> managed;
  // Page 3 repeats page 1's stream. Page 4 lists the grey stream first and must still be found to
  // paint RGB. Page 2 comes again at the end to show that its own answer was not changed by page
  // 4, which shares stream 8.
  for (std::uint32_t page : {1, 2, 3, 4, 2}) {
    auto blob = load_input_xobject(sources, path, core::InputKind::Pdf, std::nullopt, page, {.default_rgb = give});
    ASSERT_TRUE(blob.has_value()) << blob.error().message();
    managed.push_back(resources_text(blob->dict).find("DefaultRGB") != std::string::npos);
  }
  EXPECT_EQ(managed, (std::vector<bool>{true, false, true, true, false}));
}

// The forms whose content was read are noted for the page check, which then does not
// decode them again; a form that does not decode fails the page here.
TEST(DefaultRgb, NotesTheFormsItReadAndFailsOnesThatDoNotDecode) {
  pdf::testing::TempDir dir;
  const SharedObject profile = default_rgb_profile(std::make_shared<const std::string>("icc"));
  const DefaultRgbProfile give = [&] { return std::expected<SharedObject, core::CoreError>(profile); };
  const auto path = dir / "a.pdf";
  // The form paints only grey, so nothing needs the profile, yet its content has to be read to
  // find that out.
  pdf::testing::write_bytes(path, one_page_pdf("<< /XObject << /Fm0 5 0 R >> >>", "/Fm0 Do",
                                               {"<< /Subtype /Form /Length 3 >>\nstream\n0 g\nendstream"}));
  pdf::SourceCache cache;
  FormSources sources(cache);
  auto blob = load_input_xobject(sources, path, core::InputKind::Pdf, std::nullopt, 1, {.default_rgb = give});
  ASSERT_TRUE(blob.has_value()) << blob.error().message();
  // The form is noted by its object number in the source, 5 0, although the reading changed
  // nothing in it.
  EXPECT_EQ(sources.default_rgb_memory(pdf::SourceKey{path, 0}).decoded, (std::set<pdf::ObjectId>{{5, 0}}));

  const auto broken = dir / "broken.pdf";
  // The bytes xyz are not Flate data. The load has to fail, since what the form paints cannot be
  // known.
  pdf::testing::write_bytes(broken, one_page_pdf("<< /XObject << /Fm0 5 0 R >> >>", "/Fm0 Do",
                                                 {"<< /Subtype /Form /Filter /FlateDecode /Length 3 >>\nstream\nxyz\nendstream"}));
  auto failed = load_input_xobject(sources, broken, core::InputKind::Pdf, std::nullopt, 1, {.default_rgb = give});
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().message().find("the stream cannot be decoded"), std::string::npos) << failed.error().message();
  // A form that failed is not noted, so the page check would not take it for one already decoded.
  EXPECT_TRUE(sources.default_rgb_memory(pdf::SourceKey{broken, 0}).decoded.empty());
}

// A picture input: its form names the profile when the picture is RGB.
TEST(DefaultRgb, AnRgbPictureNamesTheProfile) {
  pdf::testing::TempDir dir;
  pdf::SourceCache cache;
  FormSources sources(cache);
  const SharedObject profile = default_rgb_profile(std::make_shared<const std::string>("icc"));
  const DefaultRgbProfile give = [&] { return std::expected<SharedObject, core::CoreError>(profile); };
  // One pixel value fills the whole picture: three bytes for RGB, one for grey.
  for (const auto& [kind, pixel, managed] :
       {std::tuple{testing::PngKind::Rgb, std::vector<std::uint8_t>{255, 0, 0}, true},
        {testing::PngKind::Grey, std::vector<std::uint8_t>{128}, false}}) {
    const auto path = dir / (managed ? "rgb.png" : "grey.png");
    testing::write_png(path, kind, 2, 2, pixel);
    auto blob = load_input_xobject(sources, path, core::InputKind::Png, std::nullopt, 1, {.default_rgb = give});
    ASSERT_TRUE(blob) << blob.error().message();
    // One comparison serves both kinds: the RGB picture must give exactly this text, and the grey
    // one must not.
    EXPECT_EQ(resources_text(blob->dict) ==
                  "<</XObject <</Im0 null>> /ColorSpace <</DefaultRGB [/ICCBased 0 65535 R]>>>>",
              managed);
    // The profile is the only object listed. The picture's image is not among them, and its entry
    // in the resources reads null.
    EXPECT_EQ(blob->objects.size(), managed ? 1u : 0u);
  }
}

}  // namespace
}  // namespace folv::sheet
