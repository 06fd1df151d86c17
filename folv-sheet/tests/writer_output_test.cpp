// The writer's files checked by independent PDF tools.
#include <gtest/gtest.h>
#include "fixtures.hpp"
#include "folv/pdf/page_tree.hpp"
#include "folv/pdf/reader.hpp"
#include "folv/pdf/serializer.hpp"
#include "folv/plan/plan_geometry.hpp"
#include "folv/sheet/pages/input_xobject.hpp"
#include "folv/sheet/writer/body_cover.hpp"
#include "folv/sheet/writer/proof_overview.hpp"
#include "log_capture.hpp"
#include "writer_fixtures.hpp"

namespace folv::sheet {
namespace {

using pdf::testing::quote;
using pdf::testing::run_tool;
using pdf::testing::TempDir;
using plan::testing::id_of;
using testing::cell_at;

// `pages` pages of 200 × 100 pt, each filled with pure red and drawing one shared
// image and one shared font.
pdf::Document red_source(int pages) {
  pdf::Document document;
  pdf::ObjectId root{1, 0};
  // Claims the id of the Pages node before anything is added, so that the pages can name it as
  // their parent. The real dictionary takes its place once the kids are known.
  document.set(root, pdf::Null{});
  pdf::ObjectId font = document.add(pdf::Dictionary{{"Type", pdf::Object::name("Font")},
                                                    {"Subtype", pdf::Object::name("Type1")},
                                                    {"BaseFont", pdf::Object::name("Helvetica")}});
  // A single red pixel. The length 3 must be given because the literal contains zero bytes, at
  // which a plain C string would end.
  pdf::ObjectId image = document.add(pdf::Stream::make(pdf::Dictionary{{"Type", pdf::Object::name("XObject")},
                                                                       {"Subtype", pdf::Object::name("Image")},
                                                                       {"Width", pdf::Object::integer(1)},
                                                                       {"Height", pdf::Object::integer(1)},
                                                                       {"ColorSpace", pdf::Object::name("DeviceRGB")},
                                                                       {"BitsPerComponent", pdf::Object::integer(8)}},
                                                       std::string("\xFF\x00\x00", 3)));
  // Each page gets a copy of this dictionary, but the copies hold references, so font and image
  // stay one object however many pages there are.
  pdf::Dictionary resources{{"Font", pdf::Dictionary{{"F1", pdf::Object(font)}}},
                            {"XObject", pdf::Dictionary{{"Im", pdf::Object(image)}}}};
  pdf::Array kids;
  for (int i = 0; i < pages; ++i) {
    // Each page has a content stream of its own. The image is drawn 10 × 10 pt in the lower left
    // corner in the same red as the fill, and F1 is listed but sets no text.
    pdf::ObjectId content =
        document.add(pdf::Stream::make({}, "1 0 0 rg 0 0 200 100 re f q 10 0 0 10 0 0 cm /Im Do Q"));
    kids.push_back(pdf::Object(
        document.add(pdf::Dictionary{{"Type", pdf::Object::name("Page")},
                                     {"Parent", pdf::Object(root)},
                                     {"MediaBox", pdf::Array{pdf::Object::integer(0), pdf::Object::integer(0),
                                                             pdf::Object::integer(200), pdf::Object::integer(100)}},
                                     {"Resources", resources},
                                     {"Contents", pdf::Object(content)}})));
  }
  document.set(root, pdf::Dictionary{{"Type", pdf::Object::name("Pages")},
                                     {"Kids", std::move(kids)},
                                     {"Count", pdf::Object::integer(pages)}});
  document.trailer.set("Root", pdf::Object(document.add(pdf::Dictionary{{"Type", pdf::Object::name("Catalog")},
                                                                        {"Pages", pdf::Object(root)}})));
  return document;
}

// The RGB pixel at (x, y) from the top left of a binary PPM.
std::array<int, 3> pixel(const std::string& ppm, int x, int y) {
  // Reads the header as text: the magic, then width, height and maximum value. The pixel data
  // after it is taken straight from the string.
  std::istringstream in(ppm);
  std::string magic;
  int width = 0, height = 0, max = 0;
  in >> magic;
  for (int* field : {&width, &height, &max}) {
    // Ghostscript writes a comment line into the header.
    while ((in >> std::ws).peek() == '#') in.ignore(ppm.size(), '\n');
    in >> *field;
  }
  // Exactly one white-space byte separates the maximum value from the pixels. Skipping white space
  // here instead could swallow pixel bytes that look like blanks.
  std::size_t start = static_cast<std::size_t>(in.tellg()) + 1;
  // Rows run from the top, three bytes a pixel. In a picture 500 wide, (150, 100) lies (100 × 500
  // + 150) × 3 = 150450 bytes after the start.
  std::size_t at = start + (static_cast<std::size_t>(y) * width + x) * 3;
  // Also catches the empty string of a failed rendering, as -1 equals no real colour. Only the end
  // of the data is checked: an x beyond the width reads from a later row.
  if (magic != "P6" || at + 3 > ppm.size()) return {-1, -1, -1};
  // Where char is signed, 0xFF would become -1 without the cast and never equal 255.
  return {static_cast<unsigned char>(ppm[at]), static_cast<unsigned char>(ppm[at + 1]),
          static_cast<unsigned char>(ppm[at + 2])};
}

// At 72 dpi one pixel is one point, so sheet coordinates serve as pixel positions once y is
// flipped: on a 300 pt high sheet, y from the top is 300 minus the PDF's y. A failed run gives an
// empty string.
std::string render_page(const std::filesystem::path& pdf, int page, const TempDir& dir) {
  auto out = dir / fmt::format("render{}", page);
  // With -singlefile the tool adds just ".ppm" to the given name and no page number, which is the
  // name read back below.
  auto result =
      run_tool(fmt::format("pdftoppm -r 72 -f {} -l {} -singlefile {} {}", page, page, quote(pdf), quote(out)));
  if (result.status != 0) return {};
  return pdf::testing::read_bytes(out.string() + ".ppm");
}

// Runs of blanks as one blank.
std::string single_spaced(const std::string& text) {
  // pdfinfo pads its columns with blanks, which would make the searched texts depend on its
  // layout. Line breaks are kept.
  std::string out;
  for (char c : text) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

constexpr std::array<int, 3> kRed{255, 0, 0};
constexpr std::array<int, 3> kWhite{255, 255, 255};

// A scratch folder with one source PDF and what is needed to embed its pages and write them out.
// Tests call embed for the pages they place, then take a writer and hand blobs to its append
// calls.
struct Export {
  // The order of the members matters, as they are initialised from top to bottom: source is built
  // from dir, and sources is built on cache.
  TempDir dir;
  std::filesystem::path source = dir / "source.pdf";
  pdf::SourceCache cache;
  FormSources sources{cache};
  EmbeddedInputs blobs;

  explicit Export(int pages) { pdf::testing::write_bytes(source, pdf::serialize(red_source(pages)).value()); }
  // Loads one page, counted from 1, and files it under path and page. A failed assertion leaves
  // only this function, so the calling test carries on without that blob.
  void embed(std::uint32_t page) {
    auto blob = load_input_xobject(sources, source, core::InputKind::Pdf, std::nullopt, page);
    ASSERT_TRUE(blob.has_value()) << blob.error().message();
    blobs.emplace(EmbeddedKey{source, page}, std::move(*blob));
  }
  // Makes a writer for a 500 × 300 pt sheet with text marks, the source registered as input 1 and
  // a CMYK output intent. Each call gives a new one, so a test can hold several writers over the
  // same source.
  PdfWriter writer(core::PdfFlavour flavour, std::optional<double> spine_mm = std::nullopt,
                   core::AutoBleed auto_bleed = core::AutoBleed::None) {
    WriterOptions options;
    options.auto_bleed = auto_bleed;
    options.title = "Job";
    options.spine_width_mm = spine_mm;
    options.sheet_size_pt = {500, 300};
    // Puts the BleedBox 3 pt outside the sheet on each side, which the first test reads back as
    // [-3 -3 503 303].
    options.bleed_extent = {3, 3, 3, 3};
    options.flavour = flavour;
    PdfWriter writer(options, testing::text_marks());
    // The id must be the one that cell_at is given as its input, 1 throughout these tests;
    // otherwise the cells would point at an unregistered source.
    writer.set_input_paths({{id_of(1), source}});
    std::string icc(132, '\0');
    // Offset 16 of an ICC header holds the colour space signature. The rest stays zero, so this is
    // a bare header and not a profile that could convert colours.
    icc.replace(16, 4, "CMYK");
    writer.set_output_intent(OutputIntentProfile{std::make_shared<const std::string>(icc), "FOGRA39"});
    return writer;
  }
};

// One sheet, front and back, the source's two pages placed where the plan puts them.
plan::PlannedSheet two_sided_sheet() {
  // Front and back use different positions, so a swapped side shows up in the rendering. Only the
  // front has a slug line, which lets tests tell the two by their text as well.
  plan::PlannedSheet sheet;
  sheet.index = 1;
  sheet.front = {cell_at(0, 1, 1, 50, 150)};
  sheet.back = {cell_at(0, 1, 2, 250, 50)};
  sheet.marks_front = testing::slug("Sheet 1 front", 20, 10);
  return sheet;
}

// Writes the same two-sided sheet in each flavour, then asks separate tools about structure,
// fonts, text and boxes, and finally checks single pixels of both sides.
TEST(WriterOutput, EachFlavourPassesTheCheckersAndRendersThePlacedPages) {
  struct Case {
    core::PdfFlavour flavour;
    std::string_view version;
  };
  for (const Case& c : {Case{core::PdfFlavour::Pdf17, "1.7"}, Case{core::PdfFlavour::PdfX1a, "1.4"},
                        Case{core::PdfFlavour::PdfX4, "1.6"}}) {
    SCOPED_TRACE(c.version);
    Export job(2);
    job.embed(1);
    job.embed(2);
    PdfWriter writer = job.writer(c.flavour);
    plan::PlannedSheet sheet = two_sided_sheet();
    ASSERT_TRUE(writer.append_sheet_page(sheet, job.blobs, core::Side::Front));
    ASSERT_TRUE(writer.append_sheet_page(sheet, job.blobs, core::Side::Back));
    auto out = job.dir / "out.pdf";
    // finish is called on an rvalue and uses the writer up; what follows works on the file alone.
    auto saved = std::move(writer).finish(out);
    ASSERT_TRUE(saved.has_value()) << saved.error().message();

    auto check = run_tool("qpdf --check " + quote(out));
    EXPECT_EQ(check.status, 0) << check.output;
    auto fonts = run_tool("pdffonts " + quote(out));
    // The plus sign ends the tag that PDF puts before the name of a subset font, so this finds the
    // font only if it was embedded as a subset.
    EXPECT_NE(fonts.output.find("+Roboto-Regular"), std::string::npos) << fonts.output;
    EXPECT_NE(fonts.output.find("CID TrueType"), std::string::npos) << fonts.output;
    EXPECT_NE(fonts.output.find("Identity-H"), std::string::npos) << fonts.output;
    // The marks are set as glyph ids under Identity-H, so the words can be found again only if the
    // font maps its glyphs back to Unicode.
    auto text = run_tool("pdftotext -f 1 -l 1 " + quote(out) + " -");
    EXPECT_NE(text.output.find("Sheet 1 front"), std::string::npos) << text.output;
    std::string info = single_spaced(run_tool("pdfinfo -box " + quote(out)).output);
    EXPECT_NE(info.find(fmt::format("PDF version: {}", c.version)), std::string::npos) << info;
    EXPECT_NE(info.find("MediaBox: 0.00 0.00 500.00 300.00"), std::string::npos) << info;
    EXPECT_NE(info.find("TrimBox: 0.00 0.00 500.00 300.00"), std::string::npos) << info;
    // Poppler clips the BleedBox to the MediaBox; the file holds it as written.
    pdf::Document written = pdf::parse_document(pdf::testing::read_bytes(out), "out.pdf").value();
    // Walks from the trailer through the catalog to the Pages node, whose first kid is the front
    // page.
    const pdf::Dictionary& first = *written
                                        .dictionary(written.find(written.trailer.get("Root")->as_reference().value())
                                                        ->as_dictionary()
                                                        ->get("Pages")
                                                        ->as_reference()
                                                        .value())
                                        .value();
    const pdf::Dictionary& page = *written.dictionary(*first.get("Kids")->as_array()->front().as_reference()).value();
    EXPECT_EQ(pdf::to_pdf_syntax(*page.get("BleedBox")), "[-3 -3 503 303]");

    // Front: the page covers x 50..250, y 150..250 (from the top: 50..150).
    std::string front = render_page(out, 1, job.dir);
    // The first point is the centre of the placed page. The other two lie to the right of it and
    // below it, so a wrong offset or a flipped y turns one of them red or the centre white.
    EXPECT_EQ(pixel(front, 150, 100), kRed);
    EXPECT_EQ(pixel(front, 300, 100), kWhite);
    EXPECT_EQ(pixel(front, 150, 200), kWhite);
    // Back: x 250..450, y 50..150 (from the top: 150..250).
    std::string back = render_page(out, 2, job.dir);
    EXPECT_EQ(pixel(back, 350, 200), kRed);
    EXPECT_EQ(pixel(back, 150, 200), kWhite);
  }
}

// A red page and a green one, each 200 x 100 pt trimmed, with 6 pt of bleed filled in
// its own colour on every side.
pdf::Document print_ready_pages() {
  pdf::Document document;
  pdf::ObjectId root{1, 0};
  document.set(root, pdf::Null{});
  auto box = [](int x0, int y0, int x1, int y1) {
    return pdf::Array{pdf::Object::integer(x0), pdf::Object::integer(y0), pdf::Object::integer(x1),
                      pdf::Object::integer(y1)};
  };
  pdf::Array kids;
  for (const char* colour : {"1 0 0", "0 1 0"}) {
    // The fill covers the whole 212 × 112 pt media, while the TrimBox is inset by 6 pt. The bleed
    // therefore has the page's own colour and needs no filling.
    pdf::ObjectId content = document.add(pdf::Stream::make({}, fmt::format("{} rg 0 0 212 112 re f", colour)));
    kids.push_back(pdf::Object(document.add(pdf::Dictionary{{"Type", pdf::Object::name("Page")},
                                                            {"Parent", pdf::Object(root)},
                                                            {"MediaBox", box(0, 0, 212, 112)},
                                                            {"BleedBox", box(0, 0, 212, 112)},
                                                            {"TrimBox", box(6, 6, 206, 106)},
                                                            {"Resources", pdf::Dictionary{}},
                                                            {"Contents", pdf::Object(content)}})));
  }
  document.set(root, pdf::Dictionary{{"Type", pdf::Object::name("Pages")},
                                     {"Kids", std::move(kids)},
                                     {"Count", pdf::Object::integer(2)}});
  document.trailer.set("Root", pdf::Object(document.add(pdf::Dictionary{{"Type", pdf::Object::name("Catalog")},
                                                                        {"Pages", pdf::Object(root)}})));
  return document;
}

std::string render_with_ghostscript(const std::filesystem::path& pdf, const TempDir& dir) {
  // The name has no page number in it, so this suits one-page files: pixel looks at the first
  // picture only.
  auto out = dir / "gs.ppm";
  auto result = run_tool(
      fmt::format("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r72 -sOutputFile={} {}", quote(out), quote(pdf)));
  if (result.status != 0) return {};
  return pdf::testing::read_bytes(out);
}

TEST(WriterOutput, NeighboursMeetAtTheTrimEdgeUnderEveryRenderer) {
  Export job(1);
  // Replaces the one-page source that the constructor wrote. This has to happen before the first
  // embed, which reads the file through the cache.
  pdf::testing::write_bytes(job.source, pdf::serialize(print_ready_pages()).value());
  job.embed(1);
  job.embed(2);
  PdfWriter writer = job.writer(core::PdfFlavour::Pdf17);
  // Trims side by side at x 50..250..450, y 100..200, as a zero gutter puts them.
  plan::PlannedSheet sheet;
  sheet.index = 1;
  for (std::uint32_t page : {1u, 2u}) {
    // Page 1 gets its trim at x 50..250 and page 2 at x 250..450, so the right edge of one is the
    // left edge of the other.
    const double x = page == 1 ? 50 : 250;
    plan::PlacedCell cell = cell_at(page - 1, 1, page, x, 100, {x, 100, 200, 100});
    cell.trim_rect_pt = {x, 100, 200, 100};
    cell.effective_bleed = {6, 6, 6, 6};
    sheet.front.push_back(cell);
  }
  // With the full 6 pt on both, each page would reach over the shared edge: the green one would
  // cover x 244..250 of the red trim if drawn last. The limit has to be set before the sheet is
  // appended.
  plan::limit_bleed_to_neighbours(sheet.front, true);
  ASSERT_TRUE(writer.append_sheet_page(sheet, job.blobs, core::Side::Front));
  auto out = job.dir / "out.pdf";
  ASSERT_TRUE(std::move(writer).finish(out).has_value());

  constexpr std::array<int, 3> kGreen{0, 255, 0};
  // Colours are compared exactly, so a blended seam, a white gap or an overlap of even one pixel
  // fails in the renderer that shows it.
  for (const auto& [renderer, picture] :
       {std::pair{"pdftoppm", render_page(out, 1, job.dir)}, std::pair{"gs", render_with_ghostscript(out, job.dir)}}) {
    // Names the renderer in a failure message, as the checks below are the same for both.
    SCOPED_TRACE(renderer);
    // From the top the trims lie at y 100..200; the shared edge is x = 250.
    EXPECT_EQ(pixel(picture, 249, 150), kRed);
    EXPECT_EQ(pixel(picture, 250, 150), kGreen);
    // The outer edges keep their bleed.
    EXPECT_EQ(pixel(picture, 45, 150), kRed);
    // The outer bleed reaches to x 44 on the left, x 456 on the right and 94 from the top. So 45,
    // 454 and 96 still lie inside it, while 43 is just beyond.
    EXPECT_EQ(pixel(picture, 454, 150), kGreen);
    EXPECT_EQ(pixel(picture, 150, 96), kRed);
    EXPECT_EQ(pixel(picture, 43, 150), kWhite);
  }
}

// A red page without bleed of its own, 6 pt filled all round: the side strips and the
// corner squares between them are red, and nothing beyond.
TEST(WriterOutput, TheBleedFillCoversTheCornersOfTheBleed) {
  // Both ways of filling must give the same picture here, since mirroring or stretching a page of
  // one colour gives that colour again.
  for (core::AutoBleed mode : {core::AutoBleed::MirrorEdge, core::AutoBleed::ScaleAndClip}) {
    SCOPED_TRACE(mode == core::AutoBleed::MirrorEdge ? "mirrored" : "stretched");
    Export job(1);
    job.embed(1);
    PdfWriter writer = job.writer(core::PdfFlavour::Pdf17, std::nullopt, mode);
    plan::PlannedSheet sheet;
    sheet.index = 1;
    // The cell rectangle is the trim grown by 6 pt on each side: 50 - 6 = 44, 100 - 6 = 94, 200 +
    // 12 = 212 and 100 + 12 = 112.
    plan::PlacedCell cell = cell_at(0, 1, 1, 50, 100, {44, 94, 212, 112});
    cell.trim_rect_pt = {50, 100, 200, 100};
    cell.effective_bleed = {6, 6, 6, 6};
    cell.bleed = {6, 6, 6, 6};
    sheet.front.push_back(cell);
    ASSERT_TRUE(writer.append_sheet_page(sheet, job.blobs, core::Side::Front));
    auto out = job.dir / "out.pdf";
    ASSERT_TRUE(std::move(writer).finish(out).has_value());
    const std::string picture = render_page(out, 1, job.dir);
    // From the top the trim lies at x 50..250, y 100..200; the bleed box at 44..256, 94..206.
    for (auto [x, y] : {std::pair{46, 96}, std::pair{253, 96}, std::pair{253, 203}, std::pair{46, 203},
                        std::pair{46, 150}, std::pair{150, 96}}) {
      EXPECT_EQ(pixel(picture, x, y), kRed) << x << "," << y;
    }
    // Both points are just outside opposite corners of the bleed box, so a fill that runs too far
    // diagonally is caught.
    for (auto [x, y] : {std::pair{42, 92}, std::pair{257, 207}}) EXPECT_EQ(pixel(picture, x, y), kWhite);
  }
}

TEST(WriterOutput, PdfX1aUsesAClassicTableAndEveryPdfXCarriesItsIntent) {
  for (auto flavour : {core::PdfFlavour::Pdf17, core::PdfFlavour::PdfX1a, core::PdfFlavour::PdfX4}) {
    Export job(1);
    PdfWriter writer = job.writer(flavour);
    // An empty sheet is enough: what is checked belongs to the file as a whole and not to a page.
    ASSERT_TRUE(writer.append_sheet_page(plan::PlannedSheet{}, job.blobs, core::Side::Front));
    auto out = job.dir / "out.pdf";
    ASSERT_TRUE(std::move(writer).finish(out));
    pdf::Document document = pdf::parse_document(pdf::testing::read_bytes(out), "out.pdf").value();
    const pdf::Dictionary& catalog = *document.dictionary(*document.trailer.get("Root")->as_reference()).value();
    // The helper sets an output intent profile for every flavour, so its absence from the plain
    // PDF is the writer's decision.
    EXPECT_EQ(catalog.contains("OutputIntents"), flavour != core::PdfFlavour::Pdf17);
    EXPECT_EQ(catalog.contains("Metadata"), flavour == core::PdfFlavour::PdfX4);
    std::string bytes = pdf::testing::read_bytes(out);
    // The leading line break keeps the search from matching the end of "startxref". A file with a
    // cross-reference stream has no such line.
    EXPECT_EQ(bytes.find("\nxref\n") != std::string::npos, flavour == core::PdfFlavour::PdfX1a);
  }
}

// Places 1000 source pages on 250 sheets of four and counts the objects by Subtype in the file
// read back. Copying the shared resources for each page would show as up to 1000 images and fonts.
TEST(WriterOutput, SharedFontAndImageOfAThousandPagesAreWrittenOnce) {
  Export job(1000);
  for (std::uint32_t page = 1; page <= 1000; ++page) job.embed(page);
  PdfWriter writer = job.writer(core::PdfFlavour::Pdf17);
  for (std::uint32_t s = 0; s < 250; ++s) {
    plan::PlannedSheet sheet;
    sheet.index = s + 1;
    // The page number is s × 4 + c + 1, so the last sheet, s = 249, ends with c = 3 at page 1000.
    // Column c % 2 and row c / 2, a whole-number division, make a grid of two by two.
    for (std::uint32_t c = 0; c < 4; ++c)
      sheet.front.push_back(cell_at(c, 1, s * 4 + c + 1, (c % 2) * 250.0, (c / 2) * 150.0));
    ASSERT_TRUE(writer.append_sheet_page(sheet, job.blobs, core::Side::Front));
  }
  auto out = job.dir / "out.pdf";
  ASSERT_TRUE(std::move(writer).finish(out));
  pdf::Document document = pdf::parse_document(pdf::testing::read_bytes(out), "out.pdf").value();
  std::size_t images = 0, fonts = 0, forms = 0;
  for (const auto& [id, object] : document.objects()) {
    // Images and forms are streams that carry their dictionary inside, while a font is a plain
    // dictionary, so both shapes have to be looked at.
    const pdf::Dictionary* dict = object.as_stream() ? &object.as_stream()->dict : object.as_dictionary();
    if (dict == nullptr || !dict->contains("Subtype")) continue;
    if (*dict->get("Subtype") == pdf::Object::name("Image")) ++images;
    if (*dict->get("Subtype") == pdf::Object::name("Type1")) ++fonts;
    if (*dict->get("Subtype") == pdf::Object::name("Form")) ++forms;
  }
  EXPECT_EQ(images, 1u);
  EXPECT_EQ(fonts, 1u);
  EXPECT_EQ(forms, 1000u);
  EXPECT_EQ(run_tool("qpdf --check " + quote(out)).status, 0);
}

// Pages written into the file as they are made: the writer keeps only their ids, and
// the file passes the checker with every page, its marks and its placed pages, in the
// table and the stream forms. Such a writer cannot be split or saved elsewhere.
TEST(WriterOutput, PagesWrittenAsTheyAreMadeLeaveOnlyTheirIdsInTheWriter) {
  Export job(2);
  job.embed(1);
  job.embed(2);
  for (core::PdfFlavour flavour : {core::PdfFlavour::Pdf17, core::PdfFlavour::PdfX1a}) {
    const auto out = job.dir / "streamed.pdf";
    PdfWriter writer = job.writer(flavour);
    // The target is set before the first page is appended, since from then on pages go to the file
    // as they are made.
    ASSERT_TRUE(writer.write_pages_to(out));
    const plan::PlannedSheet sheet = two_sided_sheet();
    // 150 rounds of front and back make 300 pages. The sheet is the same each time, so its two
    // source pages are placed again and again.
    for (int s = 0; s < 150; ++s) {
      ASSERT_TRUE(writer.append_sheet_page(sheet, job.blobs, core::Side::Front));
      ASSERT_TRUE(writer.append_sheet_page(sheet, job.blobs, core::Side::Back));
    }
    ASSERT_EQ(writer.page_ids().size(), 300u);
    for (pdf::ObjectId page : writer.page_ids()) ASSERT_EQ(writer.document().find(page), nullptr);
    // The bound is far below the 300 pages, so it holds only if what stays in memory does not grow
    // with them.
    EXPECT_LT(writer.document().objects().size(), 20u);
    // The forms and the source objects they share went into the file too.
    for (const auto& [id, object] : writer.document().objects()) EXPECT_EQ(object.as_stream(), nullptr);
    // The pages are already in one file, so saving under another name is refused with both paths
    // in the message. The attempt uses this writer up.
    EXPECT_EQ(std::move(writer).finish(job.dir / "other.pdf").error().message(),
              fmt::format("pdf: cannot save PDF to {}: its pages are written to {}", (job.dir / "other.pdf").string(),
                          out.string()));

    // Starts over with a new writer and the same target, this time finishing where the pages were
    // written. It also shows that the refused attempt does not block that path.
    writer = job.writer(flavour);
    ASSERT_TRUE(writer.write_pages_to(out));
    for (int s = 0; s < 150; ++s) {
      ASSERT_TRUE(writer.append_sheet_page(sheet, job.blobs, core::Side::Front));
      ASSERT_TRUE(writer.append_sheet_page(sheet, job.blobs, core::Side::Back));
    }
    ASSERT_TRUE(std::move(writer).finish(out));
    const auto check = run_tool("qpdf --check " + quote(out));
    EXPECT_EQ(check.status, 0) << check.output;
    pdf::Document document = pdf::parse_document(pdf::testing::read_bytes(out), "out").value();
    EXPECT_EQ(pdf::page_map(document).size(), 300u);
    // Odd pages are fronts: the last round writes pages 2 × 149 + 1 = 299 and 300, and only the
    // front has the slug text.
    EXPECT_NE(run_tool("pdftotext -f 299 -l 299 " + quote(out) + " -").output.find("Sheet 1 front"), std::string::npos);
    EXPECT_EQ(pixel(render_page(out, 299, job.dir), 150, 100), kRed);
  }
}

// Runs two streaming writers side by side, a cover of 2 pages and a body of 300, finishes them
// together and compares the two files in title, page count, marks and spine width.
TEST(WriterOutput, BodyAndCoverAreWrittenAsTheyAreMadeIntoFilesOfTheirOwn) {
  Export job(2);
  job.embed(1);
  job.embed(2);
  auto body_path = job.dir / "job.pdf";
  auto cover_path = job.dir / "job-cover.pdf";
  // An older file is already at the cover's path. The checks below parse that path as a PDF, so
  // they pass only if it has been replaced.
  pdf::testing::write_bytes(cover_path, "old");
  PdfWriter body = job.writer(core::PdfFlavour::PdfX4);
  PdfWriter cover = job.writer(core::PdfFlavour::PdfX4, 7.25);
  ASSERT_TRUE(cover.write_pages_to(cover_path));
  ASSERT_TRUE(body.write_pages_to(body_path));
  plan::PlannedSheet cover_sheet = two_sided_sheet();
  cover_sheet.index = 0;
  ASSERT_TRUE(cover.append_sheet_page(cover_sheet, job.blobs, core::Side::Front));
  ASSERT_TRUE(cover.append_sheet_page(cover_sheet, job.blobs, core::Side::Back));
  plan::PlannedSheet body_sheet = two_sided_sheet();
  // Without marks the body needs no layers, which is what the OCProperties check below tells the
  // two files apart by.
  body_sheet.marks_front.reset();
  body_sheet.marks_back.reset();
  for (int s = 0; s < 150; ++s) {
    ASSERT_TRUE(body.append_sheet_page(body_sheet, job.blobs, core::Side::Front));
    ASSERT_TRUE(body.append_sheet_page(body_sheet, job.blobs, core::Side::Back));
  }
  // Neither writer holds its pages.
  for (const PdfWriter* writer : {&body, &cover}) {
    for (pdf::ObjectId page : writer->page_ids()) ASSERT_EQ(writer->document().find(page), nullptr);
    EXPECT_LT(writer->document().objects().size(), 20u);
  }
  // Takes both writers at once and must be given the same paths that write_pages_to got; the next
  // test shows the refusal for a cover path that differs.
  ASSERT_TRUE(finish_body_and_cover(std::move(body), std::move(cover), body_path, cover_path));

  // Both writers were made with the title "Job", so the suffixes with the en dash are added when
  // the pair is finished.
  for (const auto& [path, title, pages] :
       {std::tuple{body_path, "Job \u2013 body", 300}, std::tuple{cover_path, "Job \u2013 cover", 2}}) {
    const auto check = run_tool("qpdf --check " + quote(path));
    EXPECT_EQ(check.status, 0) << check.output;
    pdf::Document document = pdf::parse_document(pdf::testing::read_bytes(path), "out").value();
    const pdf::Dictionary& info = *document.dictionary(*document.trailer.get("Info")->as_reference()).value();
    EXPECT_EQ(*info.get("Title"), pdf_text_string(title));
    const pdf::Dictionary& catalog = *document.dictionary(*document.trailer.get("Root")->as_reference()).value();
    const pdf::Dictionary& tree = *document.dictionary(*catalog.get("Pages")->as_reference()).value();
    // The count stored in the page tree and the number of pages actually reachable are checked
    // apart, as one could be right without the other.
    EXPECT_EQ(*tree.get("Count"), pdf::Object::integer(pages));
    EXPECT_EQ(pdf::page_map(document).size(), static_cast<std::size_t>(pages));
    EXPECT_TRUE(catalog.contains("OutputIntents"));
    EXPECT_EQ(catalog.contains("OCProperties"), path == cover_path);  // only the cover has marks
    EXPECT_EQ(info.contains("SpineWidthMm"), path == cover_path);
    if (path == cover_path) {
      // The width is stored as text with three decimals, so 7.25 becomes "7.250".
      EXPECT_EQ(*info.get("SpineWidthMm"), pdf::Object::string("7.250"));
    }
  }
  EXPECT_NE(run_tool("pdftotext " + quote(cover_path) + " -").output.find("Sheet 1 front"), std::string::npos);
  EXPECT_EQ(run_tool("pdftotext " + quote(body_path) + " -").output.find("Sheet 1 front"), std::string::npos);
  EXPECT_EQ(pixel(render_page(body_path, 1, job.dir), 150, 100), kRed);
  EXPECT_EQ(pixel(render_page(body_path, 299, job.dir), 150, 100), kRed);
  EXPECT_EQ(pixel(render_page(cover_path, 1, job.dir), 150, 100), kRed);
  // Only the two files are left in the folder: no temporary file of either.
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(job.dir.path())) {
    // The comparison adds 1 for each entry that ends in .tmp and 0 for the others.
    files += entry.path().extension() == ".tmp";
  }
  EXPECT_EQ(files, 0u);
}

// Makes the cover fail in two ways while the body is in order, and checks that the body is not
// left behind on its own.
TEST(WriterOutput, AFailedBodyAndCoverFinishLeavesNeitherFile) {
  Export job(1);
  auto body_path = job.dir / "job.pdf";
  auto cover_path = job.dir / "job-cover.pdf";
  struct Case {
    std::optional<double> spine_mm;
    // Where the cover's pages are streamed to. In the second case this differs from the path that
    // is then asked for at the finish.
    std::filesystem::path cover_file;
    std::string error;
  };
  for (const Case& c : {
           Case{std::nullopt, cover_path, "pdf: cannot write the cover PDF: its writer has no spine width"},
           Case{3, job.dir / "elsewhere.pdf",
                fmt::format("pdf: cannot save PDF to {}: its pages are written to {}", cover_path.string(),
                            (job.dir / "elsewhere.pdf").string())},
       }) {
    PdfWriter body = job.writer(core::PdfFlavour::Pdf17);
    PdfWriter cover = job.writer(core::PdfFlavour::Pdf17, c.spine_mm);
    ASSERT_TRUE(body.write_pages_to(body_path));
    ASSERT_TRUE(cover.write_pages_to(c.cover_file));
    ASSERT_TRUE(body.append_sheet_page(plan::PlannedSheet{}, job.blobs, core::Side::Front));
    ASSERT_TRUE(cover.append_sheet_page(plan::PlannedSheet{}, job.blobs, core::Side::Front));
    auto finished = finish_body_and_cover(std::move(body), std::move(cover), body_path, cover_path);
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().message(), c.error);
    // Only the source is left: no output and no temporary file of either.
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(job.dir.path())) left.push_back(entry.path());
    // The same folder serves both cases, so a file left by the first would show up in the second
    // as well.
    EXPECT_EQ(left, std::vector{job.source});
  }
}

TEST(WriterOutput, LogsEachEmbeddedPageFormPageAndFile) {
  // Has to exist before the first embed, because the expected lines begin with the loading of the
  // source pages.
  core::testing::LogCapture log({"folv_pdf::xobject", "folv_pdf::writer"});
  Export job(2);
  job.embed(1);
  job.embed(2);
  PdfWriter writer = job.writer(core::PdfFlavour::PdfX4);
  plan::PlannedSheet sheet = two_sided_sheet();
  // Two more cells on the front that must not be drawn: one hidden, one without a source. They
  // appear only as hidden=1 and no_source=1 in the summary line.
  plan::PlacedCell hidden = cell_at(1, 1, 1, 250, 150);
  hidden.hidden = true;
  plan::PlacedCell blank = cell_at(2, 1, 1, 250, 50);
  blank.source.reset();
  sheet.front.push_back(hidden);
  sheet.front.push_back(blank);
  ASSERT_TRUE(writer.append_sheet_page(sheet, job.blobs, core::Side::Front));
  ASSERT_TRUE(writer.append_sheet_page(sheet, job.blobs, core::Side::Back));
  const auto out = job.dir / "out.pdf";
  ASSERT_TRUE(std::move(writer).finish(out));

  const std::string source = job.source.string();
  // The source pages have nothing but a MediaBox, so trim and bleed are resolved to the same
  // rectangle.
  const std::string boxes = "visible=[0 0 200 100] trim=[0 0 200 100] bleed=[0 0 200 100] rotate=0 user_unit=1";
  // The whole list is compared, so an additional line, or one in another order, fails. The hidden
  // cell shows page 1 too but registers no form, and the numbering of the forms goes on from front
  // to back.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "embedding source page as XObject path=" + source + " page=1",
                             "page boxes resolved page=1 boxes=" + boxes,
                             "embedding source page as XObject path=" + source + " page=2",
                             "page boxes resolved page=2 boxes=" + boxes,
                             "registered XObject name=Xobj_0 w=200 h=100",
                             "append_sheet_page cell summary side=front sheet_index=1 drawn=1 hidden=1 no_source=1",
                             "appended output page sheet=1 use_back=false",
                             "registered XObject name=Xobj_1 w=200 h=100",
                             "append_sheet_page cell summary side=back sheet_index=1 drawn=1 hidden=0 no_source=0",
                             "appended output page sheet=1 use_back=true",
                             "embedded OutputIntent cs_name=FOGRA39",
                             "PDF written pages=2 path=" + out.string(),
                         }));
}

TEST(WriterOutput, SaveReportsAMissingFolder) {
  Export job(1);
  // The folder "missing" is never made, so the save fails on the file system and not on the
  // content.
  auto saved = job.writer(core::PdfFlavour::Pdf17).finish(job.dir / "missing" / "out.pdf");
  ASSERT_FALSE(saved.has_value());
  // The user's path and the system's text, never the temporary file's name.
  EXPECT_EQ(saved.error().message(),
            "pdf: cannot save PDF to " + (job.dir / "missing" / "out.pdf").string() + ": No such file or directory");
}

TEST(ProofOverview, GridFollowsTheSheetAspectWithinBounds) {
  struct Case {
    double w, h;
    std::size_t n;
    std::uint32_t cols, rows;
  };
  // In each case columns times rows has room for the pictures: 3 × 4 = 12, 23 × 3 = 69 for 50, and
  // 3 × 17 = 51 for 50. Extreme shapes still keep three rows or columns for 50 pictures, two
  // pictures take no more than two columns, and none at all still gives a 1 × 1 grid.
  for (const Case& c : {Case{595.28, 841.89, 12, 3, 4}, Case{10000, 10, 50, 23, 3}, Case{10, 10000, 50, 3, 17},
                        Case{10000, 10, 2, 2, 1}, Case{500, 500, 0, 1, 1}}) {
    ProofGrid grid = proof_grid(c.w, c.h, c.n);
    EXPECT_EQ(grid.cols, c.cols) << c.w << "x" << c.h << " " << c.n;
    EXPECT_EQ(grid.rows, c.rows) << c.w << "x" << c.h << " " << c.n;
  }
}

TEST(ProofOverview, DrawsTitledFramedPicturesThatCheckersRead) {
  Export job(1);
  PdfWriter writer = job.writer(core::PdfFlavour::Pdf17);
  std::string red;
  // Sixteen pixels of four bytes for a 4 × 4 picture. The length is given because of the zero
  // bytes in the literal.
  for (int i = 0; i < 16; ++i) red += std::string("\xFF\x00\x00\xFF", 4);
  const std::string black(64, '\0');
  std::vector<ProofPicture> pictures;
  // The middle one has no data and a size of 0 × 0. Encoding accepts it, and it counts as a page
  // in the title, "(3 pages)", but adds no image, so just two XObjects are expected on the page.
  for (const ProofThumbnail& thumbnail : {ProofThumbnail{ProofThumbnail::Format::Rgba, red, "Sheet 1", 4, 4},
                                          ProofThumbnail{ProofThumbnail::Format::Rgba, {}, "none", 0, 0},
                                          ProofThumbnail{ProofThumbnail::Format::Cmyk, black, "Sheet 2", 4, 4}}) {
    auto encoded = encode_proof_picture(thumbnail);
    ASSERT_TRUE(encoded.has_value()) << encoded.error().message();
    pictures.push_back(std::move(*encoded));
  }
  auto appended = append_proof_overview(writer, std::move(pictures));
  ASSERT_TRUE(appended.has_value()) << appended.error().message();
  // The overview is the last page added. It can be looked up in memory because this writer was not
  // told to stream its pages to a file.
  const pdf::Dictionary& page = *writer.document().find(writer.page_ids().back())->as_dictionary();
  EXPECT_EQ(page.get("Resources")->as_dictionary()->get("XObject")->as_dictionary()->size(), 2u);
  auto out = job.dir / "proof.pdf";
  ASSERT_TRUE(std::move(writer).finish(out));
  EXPECT_EQ(run_tool("qpdf --check " + quote(out)).status, 0);
  std::string text = run_tool("pdftotext " + quote(out) + " -").output;
  EXPECT_NE(text.find("Job - imposition proof (3 pages)"), std::string::npos) << text;
  EXPECT_NE(text.find("Sheet 2"), std::string::npos) << text;
  // Three columns of 147.77 pt over the 300 pt high grid; the first picture is
  // centred in the first cell.
  EXPECT_EQ(pixel(render_page(out, 1, job.dir), 102, 150), kRed);
}

TEST(ProofOverview, RefusesTitlesThatLeaveNoRoomAndWrongPictureSizes) {
  Export job(1);
  WriterOptions options;
  // 400 wide letters without a blank, which have to be broken over many lines. On the sheet of 300
  // × 150 pt their height leaves no room for pictures.
  options.title = std::string(400, 'W');
  options.sheet_size_pt = {300, 150};
  PdfWriter writer(options);
  auto refused = append_proof_overview(writer, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::Validation);
  EXPECT_TRUE(
      refused.error().message().starts_with("validation: job name too long for the proof page: its title needs "))
      << refused.error().message();
  // The same title at the same width is accepted once the sheet is high enough, so the refusal
  // above depends on the height and not on the length alone.
  options.sheet_size_pt = {300, 15000};
  PdfWriter tall(options);
  EXPECT_TRUE(append_proof_overview(tall, {}).has_value());
  // Four bytes for each of the 2 × 2 pixels make 16, against the three that are given.
  EXPECT_EQ(encode_proof_picture({ProofThumbnail::Format::Cmyk, "abc", "x", 2, 2}).error().message(),
            "pdf: proof image has 3 bytes, expected 16 for 2x2");
  // The message reports a line of only 0.3 pt at this width, too narrow for a single letter. The
  // error then names the character, since no amount of breaking or sheet height would help.
  options.sheet_size_pt = {57, 1000};
  PdfWriter narrow(options);
  EXPECT_EQ(
      append_proof_overview(narrow, {}).error().message(),
      fmt::format("pdf: proof page text {} - imposition proof (0 pages): character 'W' is wider than the 0.3 pt line",
                  options.title));
}

}  // namespace
}  // namespace folv::sheet
