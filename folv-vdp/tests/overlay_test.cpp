#include "folv/vdp/overlay.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "folv/core/text.hpp"
#include "folv/core/text_shortest.hpp"
#include "pdf_file.hpp"

namespace folv::vdp {
namespace {

using ::testing::HasSubstr;

merged_field::Text text(std::string value, core::HorizontalAlign h = core::HorizontalAlign::Left,
                        core::VerticalAlign v = core::VerticalAlign::Bottom) {
  merged_field::Text t;
  t.text = std::move(value);
  t.rect_pt = {100, 200, 50, 20};
  t.font = {"Ignored", 10, 900, true, {0, 0, 0, 100}};
  t.align = {h, v};
  return t;
}

std::string render(const MergedField& field, bool rgb = false) {
  sheet::GlyphSet glyphs;
  auto fragment = render_overlays(field, rgb, glyphs);
  return fragment ? *fragment : "error: " + fragment.error().message();
}

// The text matrix line of a fragment.
std::string matrix(const std::string& fragment) {
  auto end = fragment.find(" Tm\n");
  auto begin = fragment.rfind('\n', end) + 1;
  return fragment.substr(begin, end - begin);
}

TEST(Overlay, TextFragmentInCmyk) {
  sheet::GlyphSet glyphs{7};
  auto fragment = render_overlays(text("Hi"), false, glyphs);
  ASSERT_TRUE(fragment) << fragment.error().message();
  EXPECT_EQ(*fragment,
            "q\n0.0000 0.0000 0.0000 1.0000 k\nBT\n/MF1 10.00 Tf\n"
            "1.0000 0.0000 -0.0000 1.0000 100.0000 200.0000 Tm\n<002D004E> Tj\nET\nQ\n");
  EXPECT_EQ(glyphs, (sheet::GlyphSet{7, 0x2D, 0x4E}));
}

TEST(Overlay, TextPlacement) {
  auto wide = text(std::string(40, 'W'), core::HorizontalAlign::Center);
  auto low = text("Hi", core::HorizontalAlign::Left, core::VerticalAlign::Top);
  low.rect_pt.h = 4;
  auto odd = text("Hi");
  odd.font.size_pt = 10.555;
  // A quarter turn lays the text out in its box turned with it: from the box corner that
  // is its lower left once turned, the box's height its line at 90° and 270°.
  const auto turned = [](double degrees, core::HorizontalAlign h = core::HorizontalAlign::Left,
                         core::VerticalAlign v = core::VerticalAlign::Bottom) {
    auto t = text("Hi", h, v);
    t.rotation_deg = degrees;
    return t;
  };
  const auto whole = [&](std::uint32_t quarter_turns, double degrees) {
    auto t = turned(degrees);
    t.quarter_turns = quarter_turns;
    return t;
  };
  const struct {
    merged_field::Text field;
    std::string_view matrix;
  } cases[] = {
      {text("Hi", core::HorizontalAlign::Left, core::VerticalAlign::Top),
       "1.0000 0.0000 -0.0000 1.0000 100.0000 210.0000"},
      {text("Hi", core::HorizontalAlign::Left, core::VerticalAlign::Middle),
       "1.0000 0.0000 -0.0000 1.0000 100.0000 204.0000"},
      {wide, "1.0000 0.0000 -0.0000 1.0000 100.0000 200.0000"},  // wider than its box: never left of it
      {low, "1.0000 0.0000 -0.0000 1.0000 100.0000 200.0000"},   // lower than the size: on the bottom edge
      {turned(90), "0.0000 1.0000 -1.0000 0.0000 150.0000 200.0000"},
      {turned(180), "-1.0000 0.0000 -0.0000 -1.0000 150.0000 220.0000"},
      {turned(270), "-0.0000 -1.0000 1.0000 -0.0000 100.0000 220.0000"},
      {turned(-90, core::HorizontalAlign::Left, core::VerticalAlign::Top),
       "0.0000 -1.0000 1.0000 0.0000 140.0000 220.0000"},
      {turned(90, core::HorizontalAlign::Left, core::VerticalAlign::Top), "0.0000 1.0000 -1.0000 0.0000 110.0000 200.0000"},
      {turned(45), "0.7071 0.7071 -0.7071 0.7071 100.0000 200.0000"},  // about its unrotated origin
      // A field turned as a whole about its box's centre, as on a turned back: laid out in
      // the box as it reads (20 × 50 pt at a quarter turn), then turned.
      {whole(2, 0), "-1.0000 0.0000 -0.0000 -1.0000 150.0000 220.0000"},
      {whole(2, 45), "-0.7071 -0.7071 0.7071 -0.7071 150.0000 220.0000"},
      {whole(1, 0), "0.0000 1.0000 -1.0000 0.0000 150.0000 200.0000"},
  };
  for (const auto& c : cases) EXPECT_EQ(matrix(render(c.field)), c.matrix) << c.field.text;

  // The width of "Hi" at 10 pt, right-aligned and centred in the 50 pt box.
  auto face = sheet::bundled_font_face();
  const double tw = *sheet::measure_text_width(**face, "Hi", 10);
  EXPECT_EQ(matrix(render(text("Hi", core::HorizontalAlign::Right))),
            "1.0000 0.0000 -0.0000 1.0000 " + core::text::fixed_shortest(150 - tw, 4) + " 200.0000");
  EXPECT_EQ(matrix(render(text("Hi", core::HorizontalAlign::Center))),
            "1.0000 0.0000 -0.0000 1.0000 " + core::text::fixed_shortest(100 + (50 - tw) / 2, 4) + " 200.0000");
  EXPECT_THAT(render(odd), HasSubstr("\n/MF1 10.56 Tf\n"));
}

TEST(Overlay, TextColours) {
  auto coloured = [](std::array<double, 4> cmyk, std::string value = "Hi") {
    auto t = text(std::move(value));
    t.font.color_cmyk = cmyk;
    return t;
  };
  EXPECT_THAT(render(coloured({0, 100, 100, 0}), true), HasSubstr("\n1.0000 0.0000 0.0000 rg\n"));
  EXPECT_THAT(render(coloured({0, 0, 0, 50}), true), HasSubstr("\n0.5000 0.5000 0.5000 rg\n"));
  EXPECT_THAT(render(coloured({100, 0, 12.5, 0})), HasSubstr("\n1.0000 0.0000 0.1250 0.0000 k\n"));
  EXPECT_EQ(render(coloured({0, 0, 0, 100}, "")), "");
  const std::string refused = " must be finite percent values 0..100 on all four channels";
  EXPECT_EQ(render(coloured({0, 0, 0, 100.5})), "error: overlay text colour [0.0, 0.0, 0.0, 100.5]" + refused);
  EXPECT_EQ(render(coloured({-0.5, 0, 0, 0}, "")), "error: overlay text colour [-0.5, 0.0, 0.0, 0.0]" + refused);
  EXPECT_EQ(render(coloured({NAN, 0, 0, 0})), "error: overlay text colour [NaN, 0.0, 0.0, 0.0]" + refused);
}

// Each refusal of a text leaves the glyphs alone; the check without drawing refuses
// the same, in the same words, and passes what is drawn.
TEST(Overlay, TextRefusalsLeaveTheGlyphsAlone) {
  auto huge = text("Hi");
  huge.font.size_pt = 10'001;
  auto grey = text("Hi");
  grey.font.color_cmyk = {0, 0, 0, 101};
  for (const auto& [field, message] :
       {std::pair{huge, "overlay text size 10001 must be finite, positive and at most 10000 pt"},
        std::pair{text("H\u4E00"),
                  "overlay text cannot be drawn: character '\u4E00' (U+4E00) has no glyph in the bundled font"},
        std::pair{text("Two\nlines"),
                  "overlay text cannot be drawn: character '\\n' (U+000A) has no glyph in the bundled font"},
        std::pair{grey,
                  "overlay text colour [0.0, 0.0, 0.0, 101.0] must be finite percent values 0..100 on all four "
                  "channels"}}) {
    sheet::GlyphSet glyphs;
    auto fragment = render_overlays(field, false, glyphs);
    ASSERT_FALSE(fragment);
    EXPECT_EQ(fragment.error().message(), message);
    EXPECT_TRUE(glyphs.empty());
    auto checked = check_overlay(field);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message(), message);
  }
  EXPECT_TRUE(check_overlay(text("Caf\u00E9 \u00BD")));
  EXPECT_TRUE(check_overlay(text("")));
}

// A 2 x 2 matrix with its top-left cell dark.
merged_field::Barcode corner_barcode(core::Rect box) {
  return merged_field::Barcode{
      .cells = std::make_shared<const BarcodeMatrix>(BarcodeMatrix{2, 2, {true, false, false, false}}),
      .cell_index = std::nullopt,
      .rect_pt = box};
}

TEST(Overlay, BarcodeAsBlackRectanglesOverAWhiteBox) {
  // The matrix mapped onto the box, first row at the top: its dark top-left cell is the
  // box's top-left quarter.
  EXPECT_EQ(render(corner_barcode({10, 20, 72, 36})),
            "q\n0.0000 0.0000 0.0000 0.0000 k\n10.0000 20.0000 72.0000 36.0000 re\nf\n"
            "0.0000 0.0000 0.0000 1.0000 k\n36.000000 0 0 -18.000000 10.0000 56.0000 cm\n0 0 1 1 re\nf\nQ\n");
  EXPECT_EQ(render(corner_barcode({0, 0, 10, 10}), true),
            "q\n1.0000 1.0000 1.0000 rg\n0.0000 0.0000 10.0000 10.0000 re\nf\n"
            "0.0000 0.0000 0.0000 rg\n5.000000 0 0 -5.000000 0.0000 10.0000 cm\n0 0 1 1 re\nf\nQ\n");
  // A box without area, or a barcode that was only checked, draws no bars.
  EXPECT_EQ(render(corner_barcode({0, 0, 0, 10})),
            "q\n0.0000 0.0000 0.0000 0.0000 k\n0.0000 0.0000 0.0000 10.0000 re\nf\nQ\n");
  EXPECT_EQ(render(merged_field::Barcode{.cells = nullptr, .cell_index = std::nullopt, .rect_pt = {0, 0, 9, 9}}),
            "error: a barcode that was only checked cannot be drawn");
}

// Turned, the matrix's first row runs up the box's left edge (90°), along its bottom edge
// (180°) or down its right edge (270°): its dark top-left cell lies in the box's lower-left,
// lower-right or upper-right quarter, and the matrix fills the box as it reads.
TEST(Overlay, TurnedBarcodesTurnTheirBarsInTheirBox) {
  const struct {
    std::uint32_t turns;
    core::Rect box;
    const char* matrix;
  } cases[] = {
      {1, {10, 20, 36, 72}, "0 36.000000 18.000000 0 10.0000 20.0000 cm"},
      {2, {10, 20, 72, 36}, "-36.000000 0 0 18.000000 82.0000 20.0000 cm"},
      {3, {10, 20, 36, 72}, "0 -36.000000 -18.000000 0 46.0000 92.0000 cm"},
  };
  for (const auto& c : cases) {
    auto code = corner_barcode(c.box);
    code.quarter_turns = c.turns;
    EXPECT_THAT(render(code), HasSubstr(std::string("\n") + c.matrix + "\n0 0 1 1 re\n")) << c.turns;
  }
}

// A grey render of `pdf` at 144 dpi, two pixels a point: its width and pixels.
std::pair<std::size_t, std::string> grey_render(const std::filesystem::path& pdf, const pdf::testing::TempDir& dir) {
  const auto out = dir / "page";
  auto rendered = pdf::testing::run_tool("pdftoppm -r 144 -gray -singlefile " + pdf::testing::quote(pdf) + " " +
                                         pdf::testing::quote(out));
  EXPECT_EQ(rendered.status, 0) << rendered.output;
  const std::string pgm = pdf::testing::read_bytes(out.string() + ".pgm");
  std::size_t width = 0, height = 0;
  int at = 0;
  std::sscanf(pgm.c_str(), "P5 %zu %zu 255%n", &width, &height, &at);
  return {width, pgm.substr(static_cast<std::size_t>(at) + 1)};
}

// Linear barcodes at their default quiet zones, drawn over artwork of dark stripes that
// runs right up to the box: the render keeps the symbology's zones light on both sides
// of the bars (measured in modules along the middle row) and scans back. Each box is just
// wide enough for modules of two points beside half those zones, so that only a symbol
// laid out with the whole zones can take it.
TEST(Overlay, LinearBarcodesOverArtworkKeepTheirQuietZonesAndScan) {
  const struct {
    core::BarcodeSymbology symbology;
    const char* data;
    double left, right;  // the zones the symbology asks for, in modules
    const char* reader;
  } cases[] = {
      {core::BarcodeSymbology::Code39, "FOLV-42", 10, 10, "zbarimg --nodbus -q --raw"},
      {core::BarcodeSymbology::Code128, "Order-0042/x", 10, 10, "zbarimg --nodbus -q --raw"},
      {core::BarcodeSymbology::Ean13, "4006381333931", 11, 7, "zbarimg --nodbus -q --raw"},
      {core::BarcodeSymbology::UpcA, "036000291452", 9, 9, "zbarimg --nodbus -q --raw -Supca.enable"},
  };
  std::string artwork = "0 0 0 1 k\n";
  for (int x = 0; x < 400; x += 3) artwork += fmt::format("{} 0 1.5 120 re\n", x);
  artwork += "f\n";
  pdf::testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    auto own = generate_barcode({c.data, c.symbology, std::nullopt, 0, 0, 0});
    ASSERT_TRUE(own) << own.error().message();
    std::uint32_t own_first = own->width, own_last = 0;
    for (std::uint32_t x = 0; x < own->width; ++x) {
      if (own->at(x, 0)) own_first = std::min(own_first, x), own_last = x;
    }
    const double bars = own_last - own_first + 1;
    const double width = 2 * (bars + (c.left + c.right) / 2);
    const core::Rect box{std::round((400 - width) / 2), 30, width, 60};
    auto cells = generate_barcode(
        {c.data, c.symbology, std::nullopt, static_cast<std::uint32_t>(box.w), static_cast<std::uint32_t>(box.h), 0});
    ASSERT_TRUE(cells) << cells.error().message();
    // A module is as wide as the narrowest bar.
    std::uint32_t module = cells->width;
    for (const CellRect& r : dark_runs(*cells)) module = std::min(module, r.width);
    const double module_px = 2 * box.w / cells->width * module;
    const std::string fragment = render(merged_field::Barcode{
        .cells = std::make_shared<const BarcodeMatrix>(std::move(*cells)), .cell_index = std::nullopt, .rect_pt = box});
    const std::string content = artwork + fragment;
    const auto pdf = dir / "page.pdf";
    pdf::testing::write_bytes(
        pdf, pdf::testing::pdf_from_objects(
                 {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 120] /Contents 4 0 R >>",
                  fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size() + 1, content)}));
    const auto [pixels_wide, pixels] = grey_render(pdf, dir);
    ASSERT_EQ(pixels_wide, 800u);
    const std::string_view row(pixels.data() + 120 * pixels_wide, pixels_wide);  // the middle of the box
    const auto dark = [&](std::size_t x) { return static_cast<unsigned char>(row[x]) < 128; };
    const auto left_edge = static_cast<std::size_t>(2 * box.x),
               right_edge = static_cast<std::size_t>(2 * (box.x + box.w));
    // The artwork's stripes, 3 pt apart, run up to the box on both sides.
    const auto near = [&](std::size_t from) {
      for (std::size_t x = from; x < from + 6; ++x)
        if (dark(x)) return true;
      return false;
    };
    ASSERT_TRUE(near(left_edge - 6) && near(right_edge));
    std::size_t first = left_edge, last = right_edge - 1;
    while (first < right_edge && !dark(first)) ++first;
    while (last > left_edge && !dark(last)) --last;
    EXPECT_GE((first - left_edge) / module_px, c.left - 0.5);
    EXPECT_GE((right_edge - 1 - last) / module_px, c.right - 0.5);

    pdf::testing::run_tool("pdftoppm -r 150 -png -singlefile " + pdf::testing::quote(pdf) + " " +
                           pdf::testing::quote(dir / "page"));
    auto read = pdf::testing::run_tool(std::string(c.reader) + " " + pdf::testing::quote(dir / "page.png"));
    EXPECT_EQ(read.output, std::string(c.data) + "\n");
  }
}

}  // namespace
}  // namespace folv::vdp
