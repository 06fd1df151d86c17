// A CMYK picture prints on its own plates: its inks reach the output as they are, whatever the
// flavour, whether the export converts or not; an ink limit applies to them.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmyk_patches.hpp"
#include "export_harness.hpp"
#include "folv/pdf/reader.hpp"
#include "folv/pdf/stream_decode.hpp"
#include "folv/render/render_access.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
namespace pdf = folv::pdf;
namespace patches = cmyk_patches;
using folv::core::Json;
using testing::tool;

using ExportCmykImage = testing::ExportTest;

// The decoded samples of every image the output holds, each checked to be 8-bit DeviceCMYK.
std::vector<std::string> cmyk_images(const fs::path& output) {
  // Checks here use EXPECT because GoogleTest's ASSERT macros need a function that returns void.
  // After a failed parse the empty list goes back, and the caller's ASSERT on the image count ends
  // the test.
  std::vector<std::string> images;
  auto document = pdf::parse_document(input_fixtures::read_bytes(output), output.filename().string());
  EXPECT_TRUE(document) << document.error().text();
  if (!document) return images;
  for (const auto& [id, object] : document->objects()) {
    const pdf::Stream* stream = object.as_stream();
    // Subtype may be absent, as on a page's content stream, so the null check has to come before
    // as_name is called on it.
    if (stream == nullptr || stream->dict.get("Subtype") == nullptr ||
        stream->dict.get("Subtype")->as_name() != "Image") {
      continue;
    }
    EXPECT_EQ(stream->dict.get("ColorSpace")->as_name(), "DeviceCMYK") << "object " << id.number;
    EXPECT_EQ(stream->dict.get("BitsPerComponent")->as_integer(), 8);
    auto samples = pdf::decode_stream(*document, *stream);
    EXPECT_TRUE(samples) << samples.error().message();
    // An image that fails to decode is recorded as a failure and left out, so the list comes out
    // one short as well.
    if (samples) images.push_back(**samples);
  }
  return images;
}

// The inks at the centre of each patch.
std::vector<std::array<int, 4>> patch_inks(const std::string& samples) {
  std::vector<std::array<int, 4>> inks;
  // The samples must be packed with no row padding: four bytes a pixel, kSide pixels a row. Any
  // other length gives an empty list, which callers must compare with kInks.size() before they
  // index it.
  if (samples.size() != std::size_t{patches::kSide} * patches::kSide * 4) return inks;
  for (std::size_t patch = 0; patch < patches::kInks.size(); ++patch) {
    const auto [x, y] = patches::patch_centre(patch);
    // Rows run one after another, so x = 1, y = 2 starts at byte (2 * kSide + 1) * 4, and its four
    // inks follow in the order of kInks.
    const std::size_t at = (std::size_t{y} * patches::kSide + x) * 4;
    std::array<int, 4> ink{};
    // Where char is signed, a full ink of 255 would read as -1 without this cast.
    for (int c = 0; c < 4; ++c) ink[c] = static_cast<std::uint8_t>(samples[at + c]);
    inks.push_back(ink);
  }
  return inks;
}

// A plain function pointer is enough for write: lambdas without captures convert to it, and so
// does a function such as write_adobe_jpeg.
struct Input {
  std::string name;
  void (*write)(const fs::path&);
};

// The order counts, since AnInkLimitHoldsTheirInks picks entries 0 and 3 by index. The 16-bit
// picture goes through the same checks as the rest, so it too must come out with 8 bits per
// component.
const Input kInputs[] = {
    {"patches.tif", [](const fs::path& p) { patches::write_tiff(p, 8, false); }},
    {"patches16.tif", [](const fs::path& p) { patches::write_tiff(p, 16, false); }},
    {"patches-alpha.tif", [](const fs::path& p) { patches::write_tiff(p, 8, true); }},
    {"patches.jpg", patches::write_adobe_jpeg},
};

// Runs each of the four inputs through four pairs of flavour and colour mode, sixteen exports in
// all, and compares the patches with the same kInks values every time.
TEST_F(ExportCmykImage, EveryFlavourKeepsTheInksWithAndWithoutConversion) {
  struct Road {
    std::string flavour;
    std::string mode;
  };
  const Road roads[] = {
      {"Pdf17", "PassThrough"}, {"PdfX1a", "PassThrough"}, {"PdfX1a", "Convert"}, {"PdfX4", "Convert"}};
  for (const Input& input : kInputs) {
    const fs::path path = dir.path() / input.name;
    input.write(path);
    // One job serves all four roads of an input; set replaces its colour settings before each run.
    const std::string job = harness.job_with_input(path);
    for (const Road& road : roads) {
      SCOPED_TRACE(input.name + " " + road.flavour + " " + road.mode);
      set(job, {{"color", {{"mode", road.mode}, {"output_profile", "generic-cmyk"}, {"convert_spots", false}}}});
      // Flavour, mode and input all go into the name, as in PdfX1a-Convert-patches.tif.pdf, so no
      // export overwrites another.
      const fs::path output = dir.path() / (road.flavour + "-" + road.mode + "-" + input.name + ".pdf");
      ASSERT_EQ(run(job, output, road.flavour), "");
      tool("qpdf --check " + pdf::testing::quote(output));
      const std::string listing = tool("pdfimages -list " + pdf::testing::quote(output));
      // The spaces make the match a whole column of the listing. This reads the colour space with
      // an outside tool, apart from the project's own parser used below.
      EXPECT_NE(listing.find(" cmyk "), std::string::npos) << listing;
      EXPECT_EQ(listing.find(" rgb "), std::string::npos) << listing;

      const auto images = cmyk_images(output);
      // Exactly one image may be present, for the input with alpha too: a separate mask image
      // would raise the count and fail the DeviceCMYK check.
      ASSERT_EQ(images.size(), 1u);
      const auto inks = patch_inks(images[0]);
      ASSERT_EQ(inks.size(), patches::kInks.size());
      for (std::size_t patch = 0; patch < inks.size(); ++patch) {
        for (int c = 0; c < 4; ++c) {
          // One step of 255 is allowed either way: for a full ink 254 passes and 253 fails.
          EXPECT_NEAR(inks[patch][c], patches::kInks[patch][c], 1) << "patch " << patch << " ink " << c;
        }
      }
      // The page renderer, which draws the previews, shows full cyan and full black as it shows
      // those inks of any PDF.
      if (road.flavour == "Pdf17") {
        auto page = folv::render::render_with_renderer(output, 1, 144);
        ASSERT_TRUE(page);
        // Looks for one pixel close to the colour anywhere on the page, so the patch's place
        // doesn't matter. Pixels are four bytes and the fourth is not compared. The three
        // differences are summed: (39, 35, 36) is 12 away from (35, 31, 32) and matches, while a
        // plain (0, 255, 255) is 97 away from the cyan and does not.
        const auto shows = [&](std::array<int, 3> rgb) {
          for (std::size_t i = 0; i + 3 < page->pixels.size(); i += 4) {
            if (std::abs(page->pixels[i] - rgb[0]) + std::abs(page->pixels[i + 1] - rgb[1]) +
                    std::abs(page->pixels[i + 2] - rgb[2]) <=
                12) {
              return true;
            }
          }
          return false;
        };
        EXPECT_TRUE(shows({0, 174, 239}));
        EXPECT_TRUE(shows({35, 31, 32}));
      }
    }
  }
}

TEST_F(ExportCmykImage, AnInkLimitHoldsTheirInks) {
  constexpr int kLimitPct = 150;
  // An 8-bit TIFF and the JPEG, taken by their place in kInputs.
  for (const Input& input : {kInputs[0], kInputs[3]}) {
    SCOPED_TRACE(input.name);
    const fs::path path = dir.path() / input.name;
    input.write(path);
    const std::string job = harness.job_with_input(path);
    set(job, {{"color",
               {{"mode", "Convert"},
                {"output_profile", "generic-cmyk"},
                {"tac_limit_pct", kLimitPct},
                {"convert_spots", false}}}});
    const fs::path output = dir.path() / (input.name + ".pdf");
    ASSERT_EQ(run(job, output, "PdfX1a"), "");
    const auto images = cmyk_images(output);
    ASSERT_EQ(images.size(), 1u);
    const auto inks = patch_inks(images[0]);
    ASSERT_EQ(inks.size(), patches::kInks.size());
    // M + Y 100 comes down to the limit, each ink in its share; the others are within it.
    EXPECT_NEAR(inks[2][1], 255 * kLimitPct / 200, 1);
    // Two full inks make 200 %, so each keeps 150 / 200 of its 255. In whole numbers that is 38250
    // / 200 = 191, and 190 to 192 pass.
    EXPECT_NEAR(inks[2][2], 255 * kLimitPct / 200, 1);
    // Neither value can be negative, so a sum of zero proves that both cyan and black stayed empty
    // and the cut was not made up with black.
    EXPECT_EQ(inks[2][0] + inks[2][3], 0);
    // These patches must keep their inks, which shows the limit works on single colours and does
    // not scale the whole picture.
    for (const std::size_t kept : {0u, 1u, 3u}) {
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(inks[kept][c], patches::kInks[kept][c], 1) << kept << " " << c;
    }
  }
}

}  // namespace
}  // namespace folvane
