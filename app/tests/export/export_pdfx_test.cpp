// PDF/X exports that are what they say: what PDF/X-1a forbids is refused object by object or
// flattened, and the DeviceRGB of a PDF/X-4 file passed through is colour-managed. Checked
// against qpdf, poppler and Ghostscript.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export_harness.hpp"
#include "folv/pdf/reader.hpp"
#include "folv/pdf/stream_decode.hpp"
#include "folv/sheet/pdfx/pdfx_scan.hpp"
#include "inputs/inputs_fixtures.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
namespace pdf = folv::pdf;
using folv::core::Json;
using input_fixtures::ScopedEnv;
using testing::tool;

// One 100 × 100 pt page with a TrimBox; `extra` objects follow as 5, 6, ….
void write_page_pdf(const fs::path& path, const std::string& resources, const std::string& content,
                    const std::vector<std::string>& extra = {}) {
  // A body's place in this list is its object number, which the references inside the bodies rely
  // on: 3 0 R is the page and 4 0 R its content. A new object belongs after these four only
  // through `extra`; put in between, it would shift the 5 0 R and 6 0 R that the tests write by
  // hand.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /TrimBox [0 0 100 100] /Resources {} "
                  "/Contents 4 0 R >>",
                  resources),
      fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content)};
  objects.insert(objects.end(), extra.begin(), extra.end());
  input_fixtures::write_bytes(path, input_fixtures::pdf_from_objects(objects));
}

const std::string kRedToYellow = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [1 1 0] /N 1 >>";

// How many pixels of a binary PPM ("P6 w h 255" and the samples) pass `test`.
template <class Test>
int count_pixels(const std::string& ppm, Test&& test) {
  // Steps past the four header fields, each ended by one space or newline. For "P6\n25 25\n255\n"
  // `at` becomes 3, 6, 9 and then 13, the first sample. A header with a comment line or doubled
  // separators would leave it in the wrong place.
  std::size_t at = 0;
  for (int field = 0; field < 4; ++field) at = ppm.find_first_of(" \n", at) + 1;
  int count = 0;
  // A trailing group of fewer than three bytes is no pixel and is left out, so the index below
  // stays within the string.
  for (; at + 3 <= ppm.size(); at += 3) {
    // Through unsigned char first: where char is signed, a sample of 200 would otherwise read as
    // -56 and fail every brightness test.
    const auto channel = [&](int c) { return static_cast<int>(static_cast<unsigned char>(ppm[at + c])); };
    if (test(channel(0), channel(1), channel(2))) ++count;
  }
  return count;
}

class ExportPdfx : public testing::ExportTest {
 protected:
  // Adds the inputs in the order given, then patches the colour settings in. The checks on
  // input_add are EXPECT because ASSERT returns without a value, which a function returning a
  // string can't do; a failed add is reported and the test goes on.
  std::string job_with(const std::vector<fs::path>& inputs, const Json& color) {
    const std::string job = harness.new_job();
    for (const fs::path& input : inputs)
      EXPECT_TRUE(harness.call("input_add", {{"id", job}, {"path", input.string()}}));
    set(job, {{"color", color}});
    return job;
  }
};

// With this mode the tests expect RGB in the input to reach the PDF/X rules unconverted: PDF/X-1a
// refuses it, PDF/X-4 ties it to a profile.
const Json kPassThrough = {{"mode", "PassThrough"}, {"output_profile", "generic-cmyk"}};

// One page holds four separate uses of RGB: the rg operator, an inline image, a spot colour's
// alternate and a shading. The single message has to list all four, so a check that stops at its
// first finding fails here.
TEST_F(ExportPdfx, PdfX1aRefusalNamesEveryRgbObjectOfThePage) {
  const fs::path input = dir.path() / "rgb.pdf";
  // The inline image's dark samples are \x01 and not \x00, because the literal becomes a
  // std::string by way of a C string, which would end at a zero byte and cut off the rest of the
  // content.
  write_page_pdf(input, "<< /ColorSpace << /C0 [/Separation /Gold /DeviceRGB 5 0 R] >> /Shading << /Sh0 6 0 R >> >>",
                 "/C0 cs 1 scn 0 0 50 50 re f /Sh0 sh BI /W 1 /H 1 /CS /RGB /BPC 8 ID \xff\x01\x01 EI 1 0 0 rg",
                 {kRedToYellow, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function 5 0 R >>"});
  const std::string job = job_with({input}, kPassThrough);
  const fs::path output = dir.path() / "x1a.pdf";
  const std::string refused = run(job, output, "PdfX1a");
  EXPECT_NE(refused.find("rgb.pdf page 1: contains RGB colour content in the page content, an inline image in the "
                         "page content, /ColorSpace /C0 (a spot colour with an RGB alternate), shading /Sh0 (6, 0). "
                         "PDF/X-1a requires CMYK and spot colours only."),
            std::string::npos)
      << refused;
  EXPECT_FALSE(fs::exists(output));
  // The pages were written beside the preflight: their partial file is gone with it.
  for (const auto& entry : fs::directory_iterator(dir.path())) EXPECT_NE(entry.path().extension(), ".part");
}

TEST_F(ExportPdfx, PdfX1aKeepsItsSpotColoursOverACmykAlternate) {
  const fs::path input = dir.path() / "gold.pdf";
  // Full tint over the whole page, so the alternate shows the yellow end of the function; an
  // alternate stuck at the red end would fail the green bound in the pixel count below.
  write_page_pdf(input, "<< /ColorSpace << /C0 [/Separation /Gold /DeviceRGB 5 0 R] >> >>",
                 "/C0 cs 1 scn 0 0 100 100 re f", {kRedToYellow});
  const std::string job = job_with({input}, {{"mode", "Convert"}, {"output_profile", "generic-cmyk"}});
  const fs::path output = dir.path() / "gold-x1a.pdf";
  ASSERT_EQ(run(job, output, "PdfX1a"), "");
  tool("qpdf --check " + pdf::testing::quote(output));
  pdf::SourceCache sources;
  // The finished export is scanned as if it were an input, under the PDF/X-1a rules, so any RGB
  // left in the alternate would come up as a finding.
  auto findings = folv::sheet::scan_input_for_pdfx(sources, output, "output", folv::core::PdfFlavour::PdfX1a, true);
  ASSERT_TRUE(findings) << findings.error().message();
  // The message is built only when the expectation fails, that is when there is an issue, so
  // front() is not called on an empty list.
  EXPECT_TRUE(findings->empty()) << findings->issues().front().message;
  // Ghostscript still prints the gold on a plate of its own, and poppler shows its alternate
  // as the yellow of the old one.
  tool("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffsep -r18 -sOutputFile=" +
       pdf::testing::quote(dir.path() / "sep.tif") + " " + pdf::testing::quote(output));
  // The tiffsep device writes each spot colour to a file of its own with the colour's name in
  // brackets; had the gold been turned into process colours, there would be no such file.
  EXPECT_TRUE(fs::exists(dir.path() / "sep(Gold).tif"));
  tool("pdftoppm -r 18 -singlefile " + pdf::testing::quote(output) + " " + pdf::testing::quote(dir.path() / "gold"));
  const std::string ppm = input_fixtures::read_bytes(dir.path() / "gold.ppm");
  // At 18 dpi, 100 pt are 25 pixels, so the square at full size covers about 625. The loose bounds
  // allow for yellow shifting on its way through CMYK.
  EXPECT_GT(count_pixels(ppm, [](int r, int g, int b) { return r > 200 && g > 200 && b < 90; }), 100);
}

TEST_F(ExportPdfx, ARasterisedSvgIsComposedOntoWhiteForPdfX1a) {
  const fs::path svg = dir.path() / "half.svg";
  input_fixtures::write_bytes(svg, R"~(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">)~"
                                   R"~(<rect width="50" height="100" fill="#ff0000" fill-opacity="0.5"/></svg>)~");
  const std::string job = job_with({svg}, {{"mode", "Convert"}, {"output_profile", "generic-cmyk"}});
  // A JSON merge patch replaces an array whole instead of merging its elements, so the complete
  // list is fetched, changed in place and sent back; a patch with just svg_embed would drop the
  // input's other fields.
  Json inputs = harness.ok("job_get", {{"id", job}})["inputs"];
  inputs[0]["svg_embed"] = "Rasterize300Dpi";
  set(job, {{"inputs", inputs}});
  for (const std::string flavour : {"PdfX1a", "PdfX4"}) {
    SCOPED_TRACE(flavour);
    const fs::path output = dir.path() / (flavour + ".pdf");
    ASSERT_EQ(run(job, output, flavour), "");
    tool("qpdf --check " + pdf::testing::quote(output));
    // PDF/X-4 keeps the picture's transparency as a soft mask; PDF/X-1a has none.
    const std::string images = tool("pdfimages -list " + pdf::testing::quote(output));
    // pdfimages gives a soft mask a row of its own, of type smask. The comparison checks both
    // ways: no such row for PDF/X-1a, at least one for PDF/X-4.
    EXPECT_EQ(images.find("smask") == std::string::npos, flavour == "PdfX1a") << images;
    pdf::SourceCache sources;
    // Both files are held to the PDF/X-1a rules on purpose: the PDF/X-4 one must produce findings,
    // which shows that an empty result for the other means something.
    auto findings = folv::sheet::scan_input_for_pdfx(sources, output, "output", folv::core::PdfFlavour::PdfX1a, true);
    ASSERT_TRUE(findings) << findings.error().message();
    EXPECT_EQ(findings->empty(), flavour == "PdfX1a");
  }
  // Half-strength red on white, as the picture showed on paper; no pixel of full red.
  tool("pdftoppm -r 72 -singlefile " + pdf::testing::quote(dir.path() / "PdfX1a.pdf") + " " +
       pdf::testing::quote(dir.path() / "x1a"));
  const std::string ppm = input_fixtures::read_bytes(dir.path() / "x1a.ppm");
  // Red at opacity 0.5 over white is about (255, 128, 128), and the bands around 128 leave room
  // for the CMYK conversion. At 72 dpi the half-width rectangle covers 5000 pixels if an SVG unit
  // is a point, or about 2800 if it is 1/96 inch; both exceed 2000.
  EXPECT_GT(count_pixels(ppm, [](int r, int g, int b) { return r > 200 && g > 90 && g < 190 && b > 90 && b < 190; }),
            2000);
  // Full red would mean that the opacity was dropped and not blended. A count of 0 would also come
  // from an empty picture, which the check above rules out.
  EXPECT_EQ(count_pixels(ppm, [](int r, int g, int b) { return r > 200 && g < 60 && b < 60; }), 0);
}

// The /DefaultRGB of each form XObject of the file, by object number: the profile it names
// or 0 for none, with whether the form paints with rg.
std::map<std::uint32_t, std::pair<std::uint32_t, bool>> forms_with_default_rgb(const pdf::Document& document) {
  std::map<std::uint32_t, std::pair<std::uint32_t, bool>> forms;
  for (const auto& [id, object] : document.objects()) {
    const pdf::Stream* stream = object.as_stream();
    if (stream == nullptr || stream->dict.get("Subtype") == nullptr ||
        stream->dict.get("Subtype")->as_name() != "Form") {
      continue;
    }
    // Null goes in and comes out as null, so the lookups below can be chained although any of the
    // dictionaries may be absent.
    const auto dictionary = [&](const pdf::Object* value) -> const pdf::Dictionary* {
      if (value == nullptr) return nullptr;
      auto resolved = document.resolve(*value);
      return resolved ? resolved->object->as_dictionary() : nullptr;
    };
    std::uint32_t profile = 0;
    const pdf::Dictionary* resources = dictionary(stream->dict.get("Resources"));
    const pdf::Dictionary* spaces = resources != nullptr ? dictionary(resources->get("ColorSpace")) : nullptr;
    const pdf::Object* space = spaces != nullptr ? spaces->get("DefaultRGB") : nullptr;
    // Expects the form [/ICCBased n 0 R]. Anything else leaves 0, which can stand for none because
    // no PDF object in use has number 0.
    if (space != nullptr && space->as_array() != nullptr && space->as_array()->size() == 2) {
      profile = (*space->as_array())[1].as_reference().value_or(pdf::ObjectId{}).number;
    }
    auto content = pdf::decode_stream(document, *stream);
    // A plain text search of the decoded content, enough for the operators these tests write;
    // content that can't be decoded counts as not painting with rg.
    const bool rg = content && (*content)->find(" rg") != std::string::npos;
    forms[id.number] = {profile, rg};
  }
  return forms;
}

TEST_F(ExportPdfx, PdfX4PassedThroughManagesDeviceRgbWithOneSrgbProfile) {
  // A page painting with rg and an RGB image, and a CMYK page whose form paints with rg.
  const fs::path rgb = dir.path() / "rgb.pdf";
  // Red fills the upper half; the two-pixel image is stretched over the lower half, blue on the
  // left and green on the right. That gives the renderers below all three primaries to show.
  write_page_pdf(rgb, "<< /XObject << /Im0 5 0 R >> >>", "1 0 0 rg 0 50 100 50 re f q 100 0 0 50 0 0 cm /Im0 Do Q",
                 {"<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                  "/Length 6 >>\nstream\n\x01\x01\xff\x01\xff\x01\nendstream"});
  const fs::path cmyk = dir.path() / "cmyk.pdf";
  // The form has a /Resources of its own, though empty, so a /DefaultRGB in the page's resources
  // would not apply to its rg. The profile must be named in the form itself.
  write_page_pdf(cmyk, "<< /XObject << /Fm0 5 0 R >> >>", "0 0 0 1 k 0 0 50 100 re f /Fm0 Do",
                 {"<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << >> /Length 26 >>\nstream\n"
                  " 0 1 0 rg 50 0 50 100 re f\nendstream"});
  const std::string job = job_with({rgb, cmyk}, kPassThrough);
  set(job, {{"imposition", {{"kind", {{"type", "n_up"}, {"cols", 2}, {"rows", 1}}}}}});
  const fs::path output = dir.path() / "x4.pdf";
  ASSERT_EQ(run(job, output, "PdfX4"), "");
  tool("qpdf --check " + pdf::testing::quote(output));

  // poppler reads the RGB image through the profile.
  const std::string images = tool("pdfimages -list " + pdf::testing::quote(output));
  // The spaces around the word match a whole cell of the colour column in the listing.
  EXPECT_NE(images.find(" icc "), std::string::npos) << images;
  EXPECT_EQ(images.find(" rgb "), std::string::npos) << images;

  auto document = pdf::parse_document(input_fixtures::read_bytes(output), "x4.pdf");
  ASSERT_TRUE(document) << document.error().text();
  const auto forms = forms_with_default_rgb(*document);
  // The rgb page's form and the CMYK page's inner form name the one profile; the CMYK page's
  // own form, which paints no RGB, names none.
  std::set<std::uint32_t> profiles;
  int managed = 0;
  for (const auto& [number, form] : forms) {
    if (form.first != 0) {
      profiles.insert(form.first);
      ++managed;
    }
    if (form.second) {
      EXPECT_NE(form.first, 0u) << "form " << number;
    }
  }
  EXPECT_EQ(managed, 2);
  // An ASSERT, since the next line dereferences begin(), which an empty set does not allow.
  ASSERT_EQ(profiles.size(), 1u);
  const pdf::Object* profile = document->find({*profiles.begin(), 0});
  ASSERT_NE(profile, nullptr);
  ASSERT_NE(profile->as_stream(), nullptr);
  EXPECT_EQ(profile->as_stream()->dict.get("N")->as_integer(), 3);

  // Both renderers read it: red, green and blue stay themselves (poppler shows them as the
  // output intent prints them).
  for (const std::string renderer : {"pdftoppm", "gs"}) {
    SCOPED_TRACE(renderer);
    const fs::path ppm = dir.path() / (renderer + ".ppm");
    if (renderer == "gs") {
      tool("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r72 -sOutputFile=" + pdf::testing::quote(ppm) + " " +
           pdf::testing::quote(output));
    } else {
      // pdftoppm adds .ppm to the name it is given, while Ghostscript takes the name as it is, so
      // both end up writing `ppm`.
      tool("pdftoppm -r 72 -singlefile " + pdf::testing::quote(output) + " " +
           pdf::testing::quote(dir.path() / renderer));
    }
    const std::string pixels = input_fixtures::read_bytes(ppm);
    for (int channel = 0; channel < 3; ++channel) {
      // A pixel counts when its channel is above 150 and leads both others by at least 80: (230,
      // 40, 40) counts as red, (230, 160, 40) does not because 160 is more than 230 - 80, and
      // white never does.
      EXPECT_GT(count_pixels(pixels,
                             [&](int r, int g, int b) {
                               const int rgb[3] = {r, g, b};
                               for (int c = 0; c < 3; ++c) {
                                 if (c != channel && rgb[c] > rgb[channel] - 80) return false;
                               }
                               return rgb[channel] > 150;
                             }),
                1000)
          << "channel " << channel;
    }
  }
}

TEST_F(ExportPdfx, PdfX4NeedsTheSrgbProfileOnlyForDeviceRgb) {
  // A profile folder holding the CMYK profile alone, so that any attempt to read the sRGB one
  // fails.
  const fs::path icc = dir.path() / "icc";
  fs::create_directories(icc);
  fs::copy_file(folv::color::icc_dir() / "GenericCMYK.icc", icc / "GenericCMYK.icc");
  const ScopedEnv icc_dir{"FOLVANE_ICC_DIR", icc.string()};
  const fs::path cmyk = dir.path() / "cmyk.pdf";
  write_page_pdf(cmyk, "<< >>", "0 0 0 1 k 0 0 50 100 re f");
  const fs::path rgb = dir.path() / "rgb.pdf";
  write_page_pdf(rgb, "<< >>", "1 0 0 rg 0 0 50 100 re f");

  // The CMYK job must succeed in the same folder in which the RGB job then fails; this shows that
  // the sRGB profile is read on demand and that the output profile itself was found.
  ASSERT_EQ(run(job_with({cmyk}, kPassThrough), dir.path() / "cmyk-x4.pdf", "PdfX4"), "");
  const fs::path output = dir.path() / "rgb-x4.pdf";
  const std::string refused = run(job_with({rgb}, kPassThrough), output, "PdfX4");
  EXPECT_NE(refused.find(
                fmt::format("Output colour profile failed: cannot read {}", (icc / "sRGB_IEC61966-2-1.icc").string())),
            std::string::npos)
      << refused;
  EXPECT_FALSE(fs::exists(output));
}

}  // namespace
}  // namespace folvane
