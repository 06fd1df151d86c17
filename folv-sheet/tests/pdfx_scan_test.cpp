#include "folv/sheet/pdfx/pdfx_scan.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "page_pdf.hpp"

namespace folv::sheet {
namespace {

using testing::one_page_pdf;

// The scan's messages for a file of `bytes`, then the counts of those not kept whole; one
// entry "error: …" for a failed scan.
std::vector<std::string> scan_messages(const pdf::testing::TempDir& dir, const std::string& bytes,
                                       core::PdfFlavour flavour, bool check_rgb) {
  const auto path = dir / "a.pdf";
  pdf::testing::write_bytes(path, bytes);
  pdf::SourceCache sources;
  auto scanned = scan_input_for_pdfx(sources, path, "a.pdf", flavour, check_rgb);
  std::vector<std::string> got;
  if (!scanned) {
    got.push_back("error: " + scanned.error().message());
  } else {
    for (const PdfxPageIssue& issue : scanned->issues()) got.push_back(issue.message);
    for (const auto& counted : scanned->counts()) got.push_back(more_issues_text(counted.count, counted.what));
  }
  return got;
}

struct ScanCase {
  std::string name;
  std::string resources;
  std::string content;
  std::vector<std::string> extra;
  core::PdfFlavour flavour;
  bool check_rgb;
  std::vector<std::string> findings;  // messages; one entry "error: …" for a failed scan
};

TEST(PdfxScan, Findings) {
  const std::string rgb = "a.pdf page 1: contains RGB colour content. PDF/X-1a requires CMYK and spot colours only.";
  auto rgb_in = [](const std::string& object) {
    return "a.pdf page 1: contains RGB colour content in " + object + ". PDF/X-1a requires CMYK and spot colours only.";
  };
  const std::string transparent =
      "a.pdf page 1: contains transparency (soft mask / blend mode). PDF/X-1a does not permit transparency.";
  const std::string font =
      "a.pdf page 1: font \"Helvetica\" is not embedded: its font file is missing or not a "
      "stream with content. PDF/X requires all fonts to be embedded.";
  const auto x1a = core::PdfFlavour::PdfX1a;
  const auto x4 = core::PdfFlavour::PdfX4;
  const bool all = true;
  const bool none = false;
  const std::vector<ScanCase> cases = {
      {"rg operator", "<< >>", "0 0 1 rg", {}, x1a, all, {rgb}},
      {"rg without the RGB check", "<< >>", "0 0 1 rg", {}, x1a, none, {}},
      {"rg under PDF/X-4", "<< >>", "0 0 1 rg", {}, x4, all, {}},
      {"cs DeviceRGB", "<< >>", "/DeviceRGB cs 1 0 0 sc", {}, x1a, all, {rgb}},
      {"rg inside a string", "<< >>", "BT (0 0 1 rg) Tj ET", {}, x1a, all, {}},
      {"ICCBased N 3",
       "<< /ColorSpace << /C0 [/ICCBased 5 0 R] >> >>",
       "",
       {"<< /N 3 /Length 0 >>\nstream\n\nendstream"},
       x1a,
       all,
       {rgb_in("/ColorSpace /C0")}},
      {"ICCBased N 4",
       "<< /ColorSpace << /C0 [/ICCBased 5 0 R] >> >>",
       "",
       {"<< /N 4 /Length 0 >>\nstream\n\nendstream"},
       x1a,
       all,
       {}},
      {"Indexed over RGB",
       "<< /ColorSpace << /C0 [/Indexed /DeviceRGB 0 <000000>] >> >>",
       "",
       {},
       x1a,
       all,
       {rgb_in("/ColorSpace /C0")}},
      {"spot colours over RGB and over CMYK",
       "<< /ColorSpace << /C0 [/Separation /Gold /DeviceRGB 5 0 R] /C1 [/DeviceN [/A /B] /DeviceCMYK 5 0 R] >> "
       "/XObject << /Im0 6 0 R >> >>",
       "",
       {"<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>",
        "<< /Subtype /Image /Width 1 /Height 1 /ColorSpace [/Indexed [/DeviceN [/A] /CalRGB 5 0 R] 0 <00>] "
        "/BitsPerComponent 8 /Length 1 >>\nstream\nx\nendstream"},
       x1a,
       all,
       {rgb_in("/ColorSpace /C0 (a spot colour with an RGB alternate), image XObject /Im0 (6, 0) (a spot colour "
               "with an RGB alternate)")}},
      {"inline images",
       "<< >>",
       "BI /W 1 /H 1 /CS /G /BPC 8 ID rg EI 0 g BI /W 1 /H 1 /CS [/I /RGB 0 <000000>] /BPC 8 ID x EI",
       {},
       x1a,
       all,
       {rgb_in("an inline image in the page content")}},
      {"grey inline image whose data holds rg",
       "<< >>",
       "BI /W 2 /H 1 /CS /DeviceGray /BPC 8 ID rg EI",
       {},
       x1a,
       all,
       {}},
      {"shadings",
       "<< /Shading << /Sh0 5 0 R >> /Pattern << /P0 << /PatternType 2 /Shading << /ShadingType 2 /ColorSpace "
       "[/ICCBased 6 0 R] >> >> /P1 << /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceCMYK >> >> >> >>",
       "/Sh0 sh",
       {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] >>", "<< /N 3 /Length 0 >>\nstream\n\nendstream"},
       x1a,
       all,
       {rgb_in("the shading of Pattern /P0, shading /Sh0 (5, 0)")}},
      {"every RGB object of the page",
       "<< /ColorSpace << /C0 /CalRGB >> /XObject << /Im0 5 0 R /Fm0 6 0 R >> >>",
       "1 0 0 RG /Fm0 Do",
       {"<< /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length 3 >>\nstream\nxyz\n"
        "endstream",
        "<< /Subtype /Form /BBox [0 0 1 1] /Length 13 >>\nstream\n/DeviceRGB cs\nendstream"},
       x1a,
       all,
       {rgb_in("the page content, /ColorSpace /C0, the content of form XObject /Fm0 (6, 0), image XObject /Im0 "
               "(5, 0)")}},
      {"RGB image",
       "<< /XObject << /Im0 5 0 R >> >>",
       "",
       {"<< /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length 3 >>\nstream\nxyz\nendstream"},
       x1a,
       all,
       {rgb_in("image XObject /Im0 (5, 0)")}},
      {"image indexed over a three-channel profile",
       "<< /XObject << /Im0 5 0 R >> >>",
       "",
       {"<< /Subtype /Image /Width 1 /Height 1 /ColorSpace [/Indexed [/ICCBased 6 0 R] 0 <000000>] /Length 1 >>\n"
        "stream\nx\nendstream",
        "<< /N 3 /Length 0 >>\nstream\n\nendstream"},
       x1a,
       all,
       {rgb_in("image XObject /Im0 (5, 0)")}},
      {"CMYK image",
       "<< /XObject << /Im0 5 0 R >> >>",
       "",
       {"<< /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceCMYK /Length 4 >>\nstream\nwxyz\nendstream"},
       x1a,
       all,
       {}},
      {"form drawing with rg",
       "<< /XObject << /Fm0 5 0 R >> >>",
       "/Fm0 Do",
       {"<< /Subtype /Form /BBox [0 0 1 1] /Length 8 >>\nstream\n1 0 0 rg\nendstream"},
       x1a,
       all,
       {rgb_in("the content of form XObject /Fm0 (5, 0)")}},
      {"form within a form with an RGB colour space",
       "<< /XObject << /Fm0 5 0 R >> >>",
       "",
       {"<< /Subtype /Form /Resources << /XObject << /Fm1 6 0 R >> >> /Length 0 >>\nstream\n\nendstream",
        "<< /Subtype /Form /Resources << /ColorSpace << /C0 [/Indexed /CalRGB 0 <00>] >> >> /Length 0 >>\n"
        "stream\n\nendstream"},
       x1a,
       all,
       {rgb_in("/ColorSpace /C0 of XObject /Fm1")}},
      {"a Type 3 glyph painting with rg",
       "<< /Font << /T3 5 0 R >> >>",
       "",
       {"<< /Type /Font /Subtype /Type3 /CharProcs << /a 6 0 R /b 7 0 R >> >>",
        "<< /Length 16 >>\nstream\n0 0 d0 0 0 0 1 k\nendstream",
        "<< /Length 17 >>\nstream\n0 0 d0 0 1 0 rg f\nendstream"},
       x1a,
       all,
       {rgb_in("the glyphs of Type3 font /T3 (5, 0)")}},
      {"RGB form without the RGB check",
       "<< /XObject << /Fm0 5 0 R >> >>",
       "",
       {"<< /Subtype /Form /BBox [0 0 1 1] /Length 8 >>\nstream\n1 0 0 rg\nendstream"},
       x1a,
       none,
       {}},
      {"constant alpha", "<< /ExtGState << /G0 << /CA 1 /ca 0.5 >> >> >>", "", {}, x1a, none, {transparent}},
      {"blend mode", "<< /ExtGState << /G0 << /BM /Multiply >> >> >>", "", {}, x1a, none, {transparent}},
      {"normal first in the blend list",
       "<< /ExtGState << /G0 << /BM [/Normal /Multiply] >> >> >>",
       "",
       {},
       x1a,
       none,
       {}},
      {"transparency under PDF/X-4", "<< /ExtGState << /G0 << /BM /Multiply >> >> >>", "", {}, x4, none, {}},
      {"image soft mask",
       "<< /XObject << /Im0 5 0 R >> >>",
       "",
       {"<< /Subtype /Image /Width 1 /Height 1 /SMask 5 0 R /Length 1 >>\nstream\nx\nendstream"},
       x1a,
       none,
       {transparent}},
      {"unembedded font",
       "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
       "",
       {},
       x4,
       none,
       {font}},
      {"self-listing form",
       "<< /XObject << /Fm0 5 0 R >> >>",
       "",
       {"<< /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Fm0 5 0 R >> >> /Length 0 >>\nstream\n\nendstream"},
       x4,
       none,
       {}},
      {"direct pattern listing its own resources",
       "5 0 R",
       "",
       {"<< /ExtGState << /G0 << /ca 0.5 >> >> /Pattern << /P0 << /PatternType 2 /Resources 5 0 R >> >> >>"},
       x1a,
       none,
       {transparent}},
      {"direct Type 3 font listing its own resources",
       "5 0 R",
       "",
       {"<< /Font << /T3 << /Type /Font /Subtype /Type3 /Resources 5 0 R >> "
        "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"},
       x4,
       none,
       {font}},
      {"unknown image filter",
       "<< /XObject << /Im0 5 0 R >> >>",
       "",
       {"<< /Subtype /Image /Width 1 /Height 1 /Filter /FooDecode /Length 1 >>\nstream\nx\nendstream"},
       x4,
       none,
       {"error: pdf: page 1: pdf: XObject /Im0 (image XObject): unknown stream filter FooDecode"}},
      {"undecodable form",
       "<< /XObject << /Fm0 5 0 R >> >>",
       "",
       {"<< /Subtype /Form /Filter /FlateDecode /Length 3 >>\nstream\nxyz\nendstream"},
       x4,
       none,
       {"error: prefix"}},
      {"empty descendant fonts",
       "<< /Font << /F1 << /Subtype /Type0 /BaseFont /X /DescendantFonts [] >> >> >>",
       "",
       {},
       x4,
       none,
       {"error: pdf: page 1: pdf: Type0 font /F1 has an empty /DescendantFonts"}},
  };
  pdf::testing::TempDir dir;
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> got =
        scan_messages(dir, one_page_pdf(c.resources, c.content, c.extra), c.flavour, c.check_rgb);
    if (c.findings.size() == 1 && c.findings[0] == "error: prefix") {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_TRUE(
          got[0].starts_with("error: pdf: page 1: pdf: XObject /Fm0 (form XObject): the stream cannot be decoded: "))
          << got[0];
      continue;
    }
    EXPECT_EQ(got, c.findings);
  }
}

// A form whose content the page's maker read whole is not decoded again; any other is.
TEST(PdfxScan, ScannerLeavesFormsKnownToDecode) {
  pdf::testing::TempDir dir;
  const auto path = dir / "a.pdf";
  pdf::testing::write_bytes(path, one_page_pdf("<< /XObject << /Fm0 5 0 R >> >>", "/Fm0 Do",
                                               {"<< /Subtype /Form /Filter /FlateDecode /Length 3 >>\nstream\nxyz\nendstream"}));
  pdf::SourceCache sources;
  auto source = pdf::source_document(sources, path);
  ASSERT_TRUE(source.has_value());
  const auto page = (*source)->pages.find(1);
  ASSERT_TRUE(page.has_value());
  PdfxPageScanner scanner(core::PdfFlavour::PdfX4, false);
  auto unknown = scanner.scan((*source)->document, *page);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_TRUE(unknown.error().message().starts_with("pdf: XObject /Fm0 (form XObject): the stream cannot be decoded"))
      << unknown.error().message();
  EXPECT_TRUE(scanner.scan((*source)->document, *page, {pdf::ObjectId{5, 0}}).has_value());
}

// Graphs of a few hundred kilobytes whose naive walk is quadratic or exponential end
// at once with the findings of their distinct objects.
TEST(PdfxScan, SharedObjectsAreScannedOnce) {
  pdf::testing::TempDir dir;
  const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  constexpr int kShared = 6000;
  // Objects 6 … 6005 all list resources 5, which lists all of them and Helvetica (6006).
  auto sharing = [&](std::string_view category, const std::string& owner) {
    std::vector<std::string> extra;
    std::string entries;
    for (int i = 0; i < kShared; ++i) entries += fmt::format("/R{} {} 0 R ", i, 6 + i);
    extra.push_back(fmt::format("<< /{} << {}>> /Font << /H {} 0 R >> >>", category, entries, 6 + kShared));
    for (int i = 0; i < kShared; ++i) extra.push_back(owner);
    extra.push_back(helvetica);
    return one_page_pdf("5 0 R", "", extra);
  };
  const std::string font =
      "a.pdf page 1: font \"Helvetica\" is not embedded: its font file is missing or not a "
      "stream with content. PDF/X requires all fonts to be embedded.";
  EXPECT_EQ(scan_messages(dir, sharing("Font", "<< /Type /Font /Subtype /Type3 /Resources 5 0 R >>"),
                          core::PdfFlavour::PdfX4, false),
            std::vector<std::string>{font});
  EXPECT_EQ(scan_messages(dir,
                          sharing("XObject",
                                  "<< /Subtype /Form /BBox [0 0 1 1] /Resources 5 0 R /Length 8 >>\n"
                                  "stream\n0 0 0 1 k\nendstream"),
                          core::PdfFlavour::PdfX1a, true),
            std::vector<std::string>{font});

  // One page listed 10,000 times: a finding for each listing, by its number, the first
  // ones whole and the others counted.
  constexpr int kListings = 10000;
  std::string kids;
  for (int i = 0; i < kListings; ++i) kids += "3 0 R ";
  const auto repeated = scan_messages(
      dir,
      pdf::testing::pdf_from_objects(
          {"<< /Type /Catalog /Pages 2 0 R >>", fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, kListings),
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << >> /Contents 4 0 R >>",
           "<< /Length 8 >>\nstream\n0 0 1 rg\nendstream"}),
      core::PdfFlavour::PdfX1a, true);
  ASSERT_EQ(repeated.size(), PdfxFindings::kKept + 1);
  EXPECT_EQ(repeated[PdfxFindings::kKept - 1],
            fmt::format("a.pdf page {}: contains RGB colour content. PDF/X-1a requires CMYK and spot colours only.",
                        PdfxFindings::kKept));
  EXPECT_EQ(repeated.back(),
            fmt::format("\u2026 and {},{} more pages with RGB colour content", (kListings - PdfxFindings::kKept) / 1000,
                        (kListings - PdfxFindings::kKept) % 1000));

  // /Contents as 7 levels of 24 references to one array: 24^7 paths to one stream.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << >> "
                                      "/Contents 11 0 R >>",
                                      "<< /Length 4 >>\nstream\n0 g \nendstream"};
  for (int level = 0; level < 7; ++level) {
    std::string refs;
    for (int i = 0; i < 24; ++i) refs += fmt::format("{} 0 R ", 4 + level);
    objects.push_back("[" + refs + "]");
  }
  EXPECT_EQ(scan_messages(dir, pdf::testing::pdf_from_objects(objects), core::PdfFlavour::PdfX1a, true),
            std::vector<std::string>{"error: pdf: page 1: pdf: /Contents joins more than 100000 streams"});
}

// A page another reader has scanned is not read again: its recorded scan stands for it,
// in page order among the pages read here, a recorded failure included.
TEST(PdfxScan, RecordedPagesAreTakenAsRecorded) {
  pdf::testing::TempDir dir;
  const auto path = dir / "a.pdf";
  // Page 2's resources are a number, which fails any scan that reads them; page 3 draws
  // with a font that is not embedded.
  pdf::testing::write_bytes(
      path, pdf::testing::pdf_from_objects(
                {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << >> >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources 6 0 R >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /Font << /F 7 0 R >> >> >>", "42",
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  auto messages = [&](const PdfxPageRecord* record) {
    pdf::SourceCache sources;
    auto scanned = scan_input_for_pdfx(sources, path, "a.pdf", core::PdfFlavour::PdfX4, false, {}, {}, record);
    std::vector<std::string> got;
    if (!scanned) return std::vector<std::string>{"error: " + scanned.error().message()};
    for (const PdfxPageIssue& issue : scanned->issues()) got.push_back(issue.message);
    return got;
  };
  const std::string unembedded =
      " is not embedded: its font file is missing or not a stream with content. PDF/X "
      "requires all fonts to be embedded.";
  EXPECT_EQ(messages(nullptr),
            std::vector<std::string>{"error: pdf: page 2: pdf: /Resources is a Integer, expected a dictionary"});

  PdfxPageRecord record;
  record.add(path, false, 2, PdfxPageFindings{});
  EXPECT_EQ(messages(&record), std::vector<std::string>{"a.pdf page 3: font \"Helvetica\"" + unembedded});
  EXPECT_FALSE(record.failed());

  record.add(path, false, 2, PdfxPageFindings{.unembedded_fonts = {"Recorded"}});
  EXPECT_TRUE(record.failed());
  EXPECT_EQ(messages(&record), (std::vector<std::string>{"a.pdf page 2: font \"Recorded\"" + unembedded,
                                                         "a.pdf page 3: font \"Helvetica\"" + unembedded}));
  // The record of the other RGB test is another's.
  PdfxPageRecord rgb;
  rgb.add(path, true, 2, PdfxPageFindings{});
  EXPECT_EQ(messages(&rgb), messages(nullptr));

  record.add(path, false, 2, std::unexpected(core::CoreError::pdf("recorded failure")));
  EXPECT_EQ(messages(&record), std::vector<std::string>{"error: pdf: page 2: pdf: recorded failure"});
}

}  // namespace
}  // namespace folv::sheet
