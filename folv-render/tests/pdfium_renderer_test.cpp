/*
 * Renders small PDF files written on the spot and checks sizes, pixels, error texts and the count
 * of open documents. The fixture binds PDFium for the whole process through a probe, then gives
 * each test a fresh renderer and a temporary folder, so no cached document passes from one test to
 * the next. Tests write a file, render it at 72 dpi or more and compare single pixels or whole
 * buffers. At 72 dpi one pixel is one point, which lets positions on the page serve as pixel
 * positions.
 */
#include "pdfium_renderer.hpp"

#include <sys/stat.h>

#include <array>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "folv/render/renderer_probe.hpp"
#include "pdf_text.hpp"
#include "pdfium_binding.hpp"
#include "test_bin_dir.hpp"

namespace folv::render {
namespace {

using testing::kBlue;
using testing::kRed;
using testing::TempDir;
using testing::write_file;
using testing::write_pdf;
using Pixel = std::array<std::uint8_t, 4>;

// Bytes in the order red, green, blue, alpha, all opaque. A value-initialised Pixel is four zeros,
// so it equals none of these three.
constexpr Pixel kRedPixel{255, 0, 0, 255};
constexpr Pixel kBluePixel{0, 0, 255, 255};
constexpr Pixel kWhitePixel{255, 255, 255, 255};

// Copies the four bytes out of the image so that a whole pixel can be compared at once. The
// position must lie inside the image, which is why callers check the size or the success of the
// render first.
Pixel pixel_at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = image.pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

// Each test renders through its own renderer over bindings in this process, which the
// probe binds from the library staged beside the test program (the process-wide
// renderer draws in a process of its own).
class PdfiumRendererTest : public ::testing::Test {
 protected:
  // The static local makes the probe run once, before the first test, since a process can bind the
  // library once and a second bind fails. Later tests reuse the outcome and make just a new
  // renderer over the same bindings. A failed assertion here keeps the test body from running and
  // shows the probe's report.
  void SetUp() override {
    static const ProbeOutcome bound = probe_pdfium(current_executable());
    ASSERT_TRUE(bound.state.is_ready()) << bound.report;
    renderer_ = std::make_unique<PdfiumRenderer>(*bound_pdfium());
  }

  // Renders page 1 at 72 dpi and reads a point inside the square that write_pdf paints. A failed
  // render is recorded by EXPECT, as ASSERT cannot be used in a function that returns a value, and
  // yields the all-zero pixel, which also fails the caller's colour comparison.
  Pixel centre_of_square(const std::filesystem::path& path) {
    auto image = renderer_->render_page(path, 1, 72);
    EXPECT_TRUE(image) << image.error().message();
    return image ? pixel_at(*image, 150, 150) : Pixel{};
  }

  // Declared before renderer_, so it is destroyed after it: the renderer lets go of its documents
  // while the folder object still exists.
  TempDir dir_;
  std::unique_ptr<PdfiumRenderer> renderer_;
};

// Sides are cut down, not rounded: 841.89 pt at 144 dpi is 1683.78 px and must give 1683.
TEST_F(PdfiumRendererTest, RendersA4OnWhiteAtThePageSize) {
  write_pdf(dir_ / "a4.pdf", kRed);
  struct Case {
    std::uint32_t dpi, width, height, square;
  };
  // The probe point scales with the resolution, 150 at 72 dpi and 300 at 144, so both cases look
  // at the same place on the page.
  for (const Case& c : {Case{72, 595, 841, 150}, Case{144, 1190, 1683, 300}}) {
    auto image = renderer_->render_page(dir_ / "a4.pdf", 1, c.dpi);
    ASSERT_TRUE(image) << image.error().message();
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    // Four bytes per pixel with no padding between rows. This has to hold before the pixel reads
    // below, the last of which touches the final four bytes.
    ASSERT_EQ(image->pixels.size(), std::size_t{c.width} * c.height * 4);
    EXPECT_EQ(pixel_at(*image, c.square, c.square), kRedPixel) << c.dpi;
    EXPECT_EQ(pixel_at(*image, 10, 10), kWhitePixel) << c.dpi;
    EXPECT_EQ(pixel_at(*image, c.width - 1, c.height - 1), kWhitePixel) << c.dpi;
  }
}

TEST_F(PdfiumRendererTest, RenderingIntoOneImageRepaintsItWhole) {
  write_pdf(dir_ / "red.pdf", kRed);
  write_pdf(dir_ / "blue.pdf", kBlue);
  RgbaImage image;
  ASSERT_TRUE(renderer_->render_page_into(dir_ / "red.pdf", 1, 144, image));
  // Remembered to show that the second render writes into the same allocation. The first needs
  // 1190 x 1683 x 4 = 8011080 bytes, the second 595 x 841 x 4 = 2001580, so it fits.
  const std::uint8_t* storage = image.pixels.data();
  // A smaller render into the same image keeps its storage and leaves none of the
  // larger red page behind.
  ASSERT_TRUE(renderer_->render_page_into(dir_ / "blue.pdf", 1, 72, image));
  EXPECT_EQ(image.pixels.data(), storage);
  EXPECT_EQ(image.width, 595u);
  EXPECT_EQ(image.height, 841u);
  ASSERT_EQ(image.pixels.size(), std::size_t{595} * 841 * 4);
  EXPECT_EQ(pixel_at(image, 150, 150), kBluePixel);
  // In the small image this pixel starts at byte 600 x 595 x 4 + 250 x 4 = 1429000. In the larger
  // one, with rows of 4760 bytes, that byte was column 250 of row 300, inside the red square, so a
  // renderer that did not clear the buffer first would show red here.
  EXPECT_EQ(pixel_at(image, 250, 600), kWhitePixel) << "bytes the red square of the larger render filled";
  auto fresh = renderer_->render_page(dir_ / "blue.pdf", 1, 72);
  ASSERT_TRUE(fresh);
  // The whole buffer must match a render into a new image, which catches leftovers at places the
  // single pixels above do not look at.
  EXPECT_EQ(fresh->pixels, image.pixels);
}

// Pins the exact message of each refusal and, through the chosen inputs, the order of the checks.
TEST_F(PdfiumRendererTest, RefusalsGiveTheirTexts) {
  write_pdf(dir_ / "two.pdf", kRed, 2);
  write_pdf(dir_ / "tiny.pdf", kRed, 1, 0.5, 0.5);
  write_file(dir_ / "text.pdf", "this is not a PDF file");
  // A FIFO is refused at once: no render waits for a writer.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.pdf").c_str(), 0600), 0);
  const std::string out_of_range = "page is outside the document (pages are 1-based)";
  struct Case {
    std::string name;
    std::uint32_t page, dpi;
    std::string text;
  };
  // Page 0 of a missing file reports the page, so that check comes before the file is opened. At
  // 1201 dpi the page would have 9929 x 14043 = 139432947 px, below the pixel limit, so the
  // resolution alone causes the refusal. The tiny page is half a point wide and high, which is cut
  // to 0 px at 72 dpi.
  const Case cases[] = {
      {"missing.pdf", 0, 72, out_of_range},
      {"two.pdf", 3, 72, out_of_range},
      {"two.pdf", 1, 0, "render size 0x0 px is outside the supported range (dpi 1..=1200, at most 268435456 px)"},
      {"two.pdf", 1, 1201,
       "render size 9929x14043 px is outside the supported range (dpi 1..=1200, at most "
       "268435456 px)"},
      {"tiny.pdf", 1, 72,
       "computed dimensions are non-positive (width=0, height=0) for page 1 at 72 DPI; the page "
       "may be zero-size"},
      {"missing.pdf", 1, 72, "cannot open " + (dir_ / "missing.pdf").string() + ": No such file or directory"},
      {"pipe.pdf", 1, 72, "cannot open " + (dir_ / "pipe.pdf").string() + ": not a regular file"},
      {"text.pdf", 1, 72,
       "cannot open " + (dir_ / "text.pdf").string() +
           ": PDFium could not load the document (format error: not a PDF or damaged)"},
  };
  for (const Case& c : cases) {
    auto image = renderer_->render_page(dir_ / c.name, c.page, c.dpi);
    ASSERT_FALSE(image) << c.name << " page " << c.page;
    EXPECT_EQ(image.error().message(), c.text);
  }
  EXPECT_TRUE(renderer_->render_page(dir_ / "two.pdf", 2, 72)) << "the last page renders";
  // The two entries are two.pdf and tiny.pdf. The latter opens as a document and stays cached
  // although its page is refused for its size.
  EXPECT_EQ(renderer_->cached_documents(), 2u) << "a failed open leaves no entry";
}

TEST_F(PdfiumRendererTest, KeepsAnUnchangedFileOpenAndReopensAChangedOne) {
  auto path = dir_ / "page.pdf";
  write_pdf(path, kRed);
  EXPECT_EQ(centre_of_square(path), kRedPixel);

  // Same size and last-write time: the open document is used, the file is not read.
  auto size = std::filesystem::file_size(path);
  // Taken before the overwrite, which changes the time. Putting it back afterwards makes the file
  // look untouched by size and time.
  auto modified = std::filesystem::last_write_time(path);
  // Junk of the same length: if the renderer read the file again, it would fail to load and the
  // render below could not be red.
  write_file(path, std::string(size, 'x'));
  std::filesystem::last_write_time(path, modified);
  EXPECT_EQ(centre_of_square(path), kRedPixel);

  write_pdf(path, kBlue);
  // Sets a time that surely differs, so the test does not depend on the clock's resolution or on
  // the blue file having another size.
  std::filesystem::last_write_time(path, modified + std::chrono::seconds(1));
  EXPECT_EQ(centre_of_square(path), kBluePixel);
  // The reopened document replaces the old entry for this path and does not add a second.
  EXPECT_EQ(renderer_->cached_documents(), 1u);

  std::filesystem::remove(path);
  // A cached document does not stand in for a file that is gone: the render still looks at the
  // path and refuses.
  auto gone = renderer_->render_page(path, 1, 72);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind(), RenderError::Kind::CannotOpen);
}

TEST_F(PdfiumRendererTest, KeepsAtMostEightDocumentsOpen) {
  for (int i = 0; i < 12; ++i) {
    auto path = dir_ / fmt::format("doc{}.pdf", i);
    write_pdf(path, kRed);
    EXPECT_EQ(centre_of_square(path), kRedPixel) << i;
    // The count grows by one per new file, as with i = 2 giving 3, until it reaches
    // kMaxCachedDocuments. From then on a new document must push out an older one, and the render
    // must still succeed.
    EXPECT_EQ(renderer_->cached_documents(), std::min<std::size_t>(i + 1, kMaxCachedDocuments));
  }
}

// Needs a file system that tells letter case apart, otherwise the second write would replace the
// first file.
TEST_F(PdfiumRendererTest, SpellingsOfOnePathShareAnEntryButLetterCaseCounts) {
  write_pdf(dir_ / "a.pdf", kRed);
  write_pdf(dir_ / "A.pdf", kBlue);
  std::string dir = dir_.path().string();
  // A doubled slash and a "." component name the same file, so the three renders must end up with
  // one entry.
  for (const std::string& spelling : {dir + "/a.pdf", dir + "//a.pdf", dir + "/./a.pdf"}) {
    EXPECT_EQ(centre_of_square(spelling), kRedPixel) << spelling;
  }
  EXPECT_EQ(renderer_->cached_documents(), 1u);
  EXPECT_EQ(centre_of_square(dir + "/A.pdf"), kBluePixel);
  EXPECT_EQ(renderer_->cached_documents(), 2u);
}

// A red page, then a revision that paints it blue whose "startxref" has a byte glued to its
// number: the export's reader passes over that revision, and so does the render, which
// draws the file's bytes before it as it would draw a copy of them alone.
TEST_F(PdfiumRendererTest, APassedOverLastRevisionIsLeftOut) {
  const std::string red = testing::assemble_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
      "<< /Length 25 >>\nstream\n1 0 0 rg 0 0 200 200 re f\nendstream",
  });
  // The revision is appended to an unchanged copy of the red file, as an incremental update is. It
  // redefines object 4, the page's content, and leaves the other objects where they are.
  std::string glued = red;
  const std::string blue = "0 0 1 rg 0 0 200 200 re f";
  // Cross-reference entries hold byte offsets from the start of the file, so the length is taken
  // just before the object is appended. The same goes for xref below.
  const std::size_t object = glued.size();
  glued += fmt::format("4 0 obj\n<< /Length {} >>\nstream\n{}\nendstream\nendobj\n", blue.size(), blue);
  const std::size_t xref = glued.size();
  // The 10 skips the nine letters of "startxref" and its line break. The number read is the offset
  // of the red file's table, which /Prev must name for objects 1 to 3 to be found.
  const std::size_t previous = std::stoul(red.substr(red.rfind("startxref") + 10));
  glued += fmt::format("xref\n0 1\n0000000000 65535 f \n4 1\n{:010} 00000 n \n", object);
  // The byte \xea stands straight after the offset, where a line break belongs. The sound copy
  // below drops the last seven bytes, which are this one, "%%EOF" and the final line break, and
  // ends the file properly.
  glued += fmt::format("trailer\n<< /Size 5 /Root 1 0 R /Prev {} >>\nstartxref\n{}\xea%%EOF\n", previous, xref);
  write_file(dir_ / "glued.pdf", glued);
  write_file(dir_ / "before.pdf", red);
  // The same revision written soundly is drawn whole.
  write_file(dir_ / "sound.pdf", glued.substr(0, glued.size() - 7) + "\n%%EOF\n");
  auto shown = renderer_->render_page(dir_ / "glued.pdf", 1, 72);
  ASSERT_TRUE(shown) << shown.error().message();
  EXPECT_EQ(pixel_at(*shown, 100, 100), kRedPixel);
  auto copy = renderer_->render_page(dir_ / "before.pdf", 1, 72);
  ASSERT_TRUE(copy);
  EXPECT_EQ(shown->pixels, copy->pixels);
  auto sound = renderer_->render_page(dir_ / "sound.pdf", 1, 72);
  ASSERT_TRUE(sound) << sound.error().message();
  // Blue here proves that the revision itself is valid, so the glued byte alone accounts for the
  // red page above.
  EXPECT_EQ(pixel_at(*sound, 100, 100), kBluePixel);
}

TEST_F(PdfiumRendererTest, DrawsInteractiveFormFields) {
  // A text field with a green background and no appearance stream of its own.
  auto path = dir_ / "form.pdf";
  // Without an appearance stream the field's look must be generated from /MK and /DA. A render of
  // the page content alone would leave the page white, as the page has no /Contents.
  write_file(path, testing::assemble_pdf({
                       "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] "
                       "/NeedAppearances true /DR << /Font << /Helv 5 0 R >> >> "
                       "/DA (/Helv 12 Tf 0 g) >> >>",
                       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
                       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Hi) /F 4 "
                       "/Rect [50 50 150 150] /P 3 0 R /MK << /BG [0 1 0] >> "
                       "/DA (/Helv 12 Tf 0 g) >>",
                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                   }));
  auto image = renderer_->render_page(path, 1, 72);
  ASSERT_TRUE(image) << image.error().message();
  // Image rows count from the top and PDF coordinates from the bottom, so this is the point (140,
  // 140), inside the field near its upper right corner and clear of the text at the left.
  EXPECT_EQ(pixel_at(*image, 140, 60), (Pixel{0, 255, 0, 255}));
  EXPECT_EQ(pixel_at(*image, 20, 20), kWhitePixel);
}

// SetUp has already bound the library, so both ways of binding, by path and by system search, must
// be refused. The render at the end shows that the refusals did not disturb the bindings the
// renderer holds.
TEST_F(PdfiumRendererTest, ASecondBindFailsAndLeavesTheBoundLibraryInUse) {
  auto library = folv::test::bin_dir() / "libpdfium.so";
  auto again = bind_pdfium_library(library);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(),
            "pdfium: failed to load library from " + library.string() + ": the bindings are already initialised");
  auto system = bind_pdfium_library(std::nullopt);
  ASSERT_FALSE(system);
  EXPECT_EQ(system.error().message(), "pdfium: failed to bind to system library: the bindings are already initialised");

  write_pdf(dir_ / "page.pdf", kRed);
  EXPECT_EQ(centre_of_square(dir_ / "page.pdf"), kRedPixel);
}

}  // namespace
}  // namespace folv::render
