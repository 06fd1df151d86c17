/*
 * Tests barcode generation against outside evidence: scanner programs that read rendered images,
 * and the zint library called directly. Most of the geometry tests turn a request into an SVG with
 * svg_of and read it back into a Matrix with read_svg, so they check the drawing itself; others
 * take the matrix from generate_barcode. The later tests compare check_barcode with the real
 * encoding, check how dark cells merge into rectangles, and pin down the log lines. The scan test
 * needs zbarimg and dmtxread on the machine.
 */
#include "folv/vdp/barcode.hpp"

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <zint.h>

#include <cmath>
#include <regex>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "log_capture.hpp"

namespace folv::vdp {
namespace {

using core::BarcodeSymbology;
using pdf::testing::quote;
using pdf::testing::run_tool;

// An SVG of generate_barcode_svg read back into its matrix; fails the test on anything
// but the root element with its viewBox and 1 x 1 rects in column order.
struct Matrix {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Stored row by row, although the SVG lists its rects column by column.
  std::vector<bool> dark;
  bool at(std::uint32_t x, std::uint32_t y) const { return dark[std::size_t{y} * width + x]; }
};

// Parses the SVG strictly from front to back: the root element, then rects that touch one another,
// then the closing tag. Problems are reported with EXPECT because a function that returns a value
// cannot use the ASSERT macros.
Matrix read_svg(const std::string& svg) {
  static const std::regex root(R"re(^<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 (\d+) (\d+)">)re");
  static const std::regex rect(R"re(<rect x="(\d+)" y="(\d+)" width="1" height="1"/>)re");
  std::smatch m;
  Matrix out;
  EXPECT_TRUE(std::regex_search(svg, m, root)) << svg.substr(0, 120);
  // Without a root there is no size to work with, so the caller gets an empty 0 x 0 matrix and its
  // own size checks fail as well.
  if (m.empty()) return out;
  out.width = static_cast<std::uint32_t>(std::stoul(m[1]));
  out.height = static_cast<std::uint32_t>(std::stoul(m[2]));
  out.dark.assign(std::size_t{out.width} * out.height, false);
  std::size_t at = static_cast<std::size_t>(m.length(0));
  std::size_t previous = 0;
  bool first = true;
  // match_continuous makes each rect start exactly where the last match ended. Anything else
  // between rects ends the loop and is then caught by the comparison with the closing tag.
  for (auto it = svg.cbegin() + static_cast<std::ptrdiff_t>(at);
       std::regex_search(it, svg.cend(), m, rect, std::regex_constants::match_continuous); it = m[0].second) {
    const auto x = static_cast<std::uint32_t>(std::stoul(m[1]));
    const auto y = static_cast<std::uint32_t>(std::stoul(m[2]));
    EXPECT_TRUE(x < out.width && y < out.height);
    // Numbers the cells down each column in turn: with a height of 100, cell (2, 5) is 205 and
    // cell (3, 0) is 300. A strictly rising number proves the column order and also rules out a
    // rect drawn twice.
    const std::size_t order = std::size_t{x} * out.height + y;
    EXPECT_TRUE(first || order > previous) << "rects out of column order at " << x << "," << y;
    first = false;
    previous = order;
    out.dark[std::size_t{y} * out.width + x] = true;
    // Kept outside the match because a failed search, which is how the loop ends, leaves no usable
    // match to take the position from.
    at = static_cast<std::size_t>(m[0].second - svg.cbegin());
  }
  EXPECT_EQ(svg.substr(at), "</svg>");
  return out;
}

// On failure this records the error and returns an empty string, so the test goes on and read_svg
// reports the missing root too.
std::string svg_of(const BarcodeRequest& request) {
  auto svg = generate_barcode_svg(request);
  EXPECT_TRUE(svg.has_value()) << (svg ? "" : svg.error().message());
  return svg.value_or("");
}

// The SVG drawn on white at `zoom` pixels a cell, written as a PNG.
void render_png(const std::string& svg, const Matrix& size, int zoom, const std::filesystem::path& png) {
  // The ASSERT below leaves just this helper, not the test that called it; the scan that follows
  // then fails for want of a good image.
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
  ASSERT_NE(handle, nullptr);
  const int border = 8 * zoom;  // room for readers that want more than the quiet zone
  // A matrix 100 cells wide at zoom 3 gives 300 pixels plus two borders of 24, so 348.
  const int w = static_cast<int>(size.width) * zoom + 2 * border;
  const int h = static_cast<int>(size.height) * zoom + 2 * border;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(surface);
  // A new cairo image surface starts out black, and the SVG is expected to draw the dark cells
  // alone, so the ground has to be painted white first.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  // With a whole number of pixels a cell, edges fall on pixel borders; turning antialiasing off
  // keeps grey pixels out of what the scanners see.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  const RsvgRectangle viewport{static_cast<double>(border), static_cast<double>(border),
                               static_cast<double>(size.width) * zoom, static_cast<double>(size.height) * zoom};
  EXPECT_TRUE(rsvg_handle_render_document(handle, cr, &viewport, &error));
  EXPECT_EQ(cairo_surface_write_to_png(surface, png.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  g_object_unref(handle);
}

// Goes the full way from request to SVG to PNG to an independent reader, so a symbol that looks
// plausible but cannot be decoded fails here. The data includes non-ASCII text for the QR Code and
// the punctuation that Code 39 can carry.
TEST(Barcode, EverySymbologyScansBackToItsData) {
  const struct {
    BarcodeSymbology symbology;
    const char* data;
    std::uint32_t width, height;
    const char* reader;
  } cases[] = {
      {BarcodeSymbology::Qr, "https://example.org/a?b=1", 100, 100, "zbarimg --nodbus -q --raw"},
      {BarcodeSymbology::Qr, "Grüße 名前", 50, 50, "zbarimg --nodbus -q --raw"},
      {BarcodeSymbology::Code128, "Order-0042/x", 300, 60, "zbarimg --nodbus -q --raw"},
      {BarcodeSymbology::Code39, "ABC-123 $/+%", 400, 60, "zbarimg --nodbus -q --raw"},
      {BarcodeSymbology::Ean13, "4006381333931", 200, 60, "zbarimg --nodbus -q --raw"},
      {BarcodeSymbology::UpcA, "036000291452", 200, 60, "zbarimg --nodbus -q --raw -Supca.enable"},
      {BarcodeSymbology::DataMatrix, "DM data 42", 60, 60, "dmtxread"},
  };
  pdf::testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    const std::string svg = svg_of({c.data, c.symbology, std::nullopt, c.width, c.height, 0});
    const Matrix matrix = read_svg(svg);
    // The requested sizes are large enough for each symbol, so the matrix must have exactly the
    // size asked for.
    EXPECT_EQ(matrix.width, c.width);
    EXPECT_EQ(matrix.height, c.height);
    const auto png = dir / "code.png";
    render_png(svg, matrix, 3, png);
    auto read = run_tool(std::string(c.reader) + " " + quote(png));
    // zbarimg ends its output with a line break and dmtxread does not, hence the different
    // endings.
    EXPECT_EQ(read.output, std::string(c.data) + (c.symbology == BarcodeSymbology::DataMatrix ? "" : "\n"));
  }
}

TEST(Barcode, Pdf417MatchesTheGeneratorsRows) {
  const std::string data = "PDF417 rows, 3 modules high";
  const Matrix matrix = read_svg(svg_of({data, BarcodeSymbology::Pdf417, std::nullopt, 0, 0, 0}));

  // The smart pointer frees the symbol even when an ASSERT returns from the test early.
  std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> symbol(ZBarcode_Create(), &ZBarcode_Delete);
  symbol->symbology = BARCODE_PDF417;
  symbol->input_mode = UNICODE_MODE;
  // zint's warning codes lie below ZINT_ERROR and still leave a usable symbol, so they are
  // accepted here.
  ASSERT_LT(
      ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size())),
      ZINT_ERROR);
  // Quiet zones of 2 modules around rows that share the symbol's height.
  ASSERT_GT(symbol->rows, 1);
  // zint gives the height of the whole symbol, so it is divided evenly among the rows. The check
  // that follows makes sure a row is more than one module high, without which the repeated lines
  // would go untested.
  const auto row_height = static_cast<std::uint32_t>(symbol->height) / static_cast<std::uint32_t>(symbol->rows);
  ASSERT_GT(row_height, 1u);
  // Starts below the top quiet zone and runs on through all the rows, so after the loops it is the
  // first line of the bottom quiet zone.
  std::uint32_t y = 2;
  for (int row = 0; row < symbol->rows; ++row) {
    for (std::uint32_t i = 0; i < row_height; ++i, ++y) {
      for (int x = 0; x < symbol->width; ++x) {
        // zint packs eight modules to a byte, lowest bit first: column 10 is bit 2 of byte 1.
        const bool dark = (symbol->encoded_data[row][x / 8] >> (x % 8)) & 1;
        ASSERT_EQ(matrix.at(static_cast<std::uint32_t>(x) + 2, y), dark) << "row " << row << " column " << x;
      }
    }
  }
  EXPECT_EQ(matrix.width, static_cast<std::uint32_t>(symbol->width) + 4);
  EXPECT_EQ(matrix.height, y + 2);
}

// A QR Code's modules, read from the generator's matrix, are the modules its vector
// output draws.
TEST(Barcode, QrModulesAreTheGeneratorsDrawing) {
  // Long enough to need a much larger symbol than the short texts, so the comparison covers more
  // than the small QR versions.
  const std::string long_text(300, 'q');
  for (const std::string& data : {std::string("C-000042"), std::string("https://example.org/a?b=1"),
                                  std::string("Grüße 名前"), long_text}) {
    for (const char* level : {"L", "M", "Q", "H"}) {
      SCOPED_TRACE(data + " " + level);
      // A requested size of 0 gives one cell a module, so cells and modules can be compared one to
      // one.
      auto matrix = generate_barcode({data, BarcodeSymbology::Qr, level, 0, 0, 0});
      ASSERT_TRUE(matrix) << matrix.error().message();

      std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> symbol(ZBarcode_Create(), &ZBarcode_Delete);
      symbol->symbology = BARCODE_QRCODE;
      symbol->input_mode = UNICODE_MODE;
      symbol->show_hrt = 0;
      symbol->output_options = BARCODE_NO_QUIET_ZONES;
      // zint numbers the levels from 1, so "L" at position 0 becomes 1 and "H" at position 3
      // becomes 4.
      symbol->option_1 = std::string_view("LMQH").find(level[0]) + 1;
      ASSERT_LT(ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(data.data()),
                                static_cast<int>(data.size())),
                ZINT_ERROR);
      ASSERT_LT(ZBarcode_Buffer_Vector(symbol.get(), 0), ZINT_ERROR);
      // Two vector units a module; the matrix has quiet zones of 4 modules.
      const auto modules = [](float units) { return static_cast<std::uint32_t>(std::lround(units / 2.0f)); };
      const std::uint32_t width = modules(symbol->vector->width), height = modules(symbol->vector->height);
      ASSERT_EQ(matrix->width, width + 8);
      ASSERT_EQ(matrix->height, height + 8);
      // The vector output is a linked list of rectangles that can span many modules. They are
      // painted into a grid of modules first, because one rectangle may stand for several dark
      // cells.
      std::vector<bool> drawn(std::size_t{width} * height, false);
      for (const zint_vector_rect* r = symbol->vector->rectangles; r != nullptr; r = r->next) {
        // Start and end are each converted from units to modules: a rectangle at x 4 with width 14
        // covers modules 2 to 8, the end 9 being excluded.
        for (std::uint32_t y = modules(r->y); y < modules(r->y + r->height); ++y)
          for (std::uint32_t x = modules(r->x); x < modules(r->x + r->width); ++x) drawn[std::size_t{y} * width + x] = true;
      }
      // The generator was asked for no quiet zone, so its module (0, 0) lies at cell (4, 4) of the
      // matrix.
      for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
          ASSERT_EQ(matrix->at(x + 4, y + 4), drawn[std::size_t{y} * width + x]) << x << "," << y;
    }
  }
}

TEST(Barcode, QrFillsTheRequestedSizeWithWholeModules) {
  const std::string data = "hello";  // version 1: 21 modules
  // A request of 10 x 10 is smaller than the symbol, so the result keeps its own size of one cell
  // a module. It serves below as the reference for the enlarged symbol.
  const Matrix own = read_svg(svg_of({data, BarcodeSymbology::Qr, std::nullopt, 10, 10, 0}));
  ASSERT_EQ(own.width, 29u);  // 21 modules and quiet zones of 4, one cell each
  ASSERT_EQ(own.height, 29u);

  const std::string svg = svg_of({data, BarcodeSymbology::Qr, std::nullopt, 100, 100, 0});
  EXPECT_TRUE(svg.starts_with(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">)"));
  const Matrix big = read_svg(svg);
  // Modules of 3 x 3 cells; the 87 cells of symbol and quiet zone start after 6 cells.
  for (std::uint32_t y = 0; y < 100; ++y) {
    for (std::uint32_t x = 0; x < 100; ++x) {
      // 100 / 29 gives 3 cells a module, and 29 x 3 = 87 leaves 13 cells, 6 before the symbol and
      // 7 after it.
      const bool inside = x >= 6 && x < 93 && y >= 6 && y < 93;
      // Cell 9 maps to module (9 - 6) / 3 = 1. The test of inside must come first: for x below 6
      // the unsigned subtraction would wrap and at() would read outside the reference.
      ASSERT_EQ(big.at(x, y), inside && own.at((x - 6) / 3, (y - 6) / 3)) << x << "," << y;
    }
  }
}

TEST(Barcode, SizeFollowsMarginAndErrorCorrection) {
  // A QR Code of version v is 17 + 4v modules wide, so these versions give the 25, 29 and 33 in
  // the table.
  const std::string data30 = "abcdefghijklmnopqrstuvwxyzabcd";  // versions 2, 3, 3, 4 at L, M, Q, H
  const struct {
    std::optional<std::string> level;
    std::uint32_t margin;
    // The symbol's modules plus both quiet zones: 4 modules a side at margin 0, otherwise the
    // margin itself. The table shows that no level acts like "L", while a level other than the
    // four capital letters, even "h" or an empty one, acts like "M".
    std::uint32_t width;
  } cases[] = {
      {std::nullopt, 0, 25 + 8}, {"L", 0, 25 + 8},    {"M", 0, 29 + 8}, {"Q", 0, 29 + 8},          {"H", 0, 33 + 8},
      {"h", 0, 29 + 8},          {"High", 0, 29 + 8}, {"", 0, 29 + 8},  {std::nullopt, 2, 25 + 4},
  };
  for (const auto& c : cases) {
    // A size of 1 x 1 is too small for these symbols, so the width shows their natural size.
    const Matrix m = read_svg(svg_of({data30, BarcodeSymbology::Qr, c.level, 1, 1, c.margin}));
    EXPECT_EQ(m.width, c.width) << c.level.value_or("(none)") << " margin " << c.margin;
  }
  // Other symbologies take no level.
  EXPECT_EQ(svg_of({"ABC", BarcodeSymbology::Code128, "H", 0, 0, 0}),
            svg_of({"ABC", BarcodeSymbology::Code128, std::nullopt, 0, 0, 0}));
}

TEST(Barcode, LinearBarsRunTheFullHeightAndAreCentred) {
  // "ABC123" is 101 modules of Code 128; the standard quiet zones add 10 on each side.
  const struct {
    std::uint32_t width, height, margin;
    // What the request should give. A width of 50 is below the 121 modules needed, so the matrix
    // grows to 121; a margin of 1 is shared by both sides, 101 + 1 = 102, and the odd cell falls
    // on the right, leaving 0 on the left.
    std::uint32_t matrix_width, matrix_height, module, left;
  } cases[] = {
      {300, 40, 0, 300, 40, 2, 49},  // 300 / 121 = 2; (300 - 202) / 2 = 49 cells left of the bars
      {50, 0, 0, 121, 1, 1, 10},
      {0, 5, 1, 102, 5, 1, 0},
  };
  for (const auto& c : cases) {
    const Matrix m = read_svg(svg_of({"ABC123", BarcodeSymbology::Code128, std::nullopt, c.width, c.height, c.margin}));
    ASSERT_EQ(m.width, c.matrix_width);
    ASSERT_EQ(m.height, c.matrix_height);
    // Starts with the two ends crossed, so the first dark column sets both.
    std::uint32_t first = m.width, last = 0;
    for (std::uint32_t x = 0; x < m.width; ++x) {
      // Compares each row with the top one, so looking at row 0 is enough to find the bars. With a
      // height of 1 there is nothing to compare.
      for (std::uint32_t y = 1; y < m.height; ++y) ASSERT_EQ(m.at(x, y), m.at(x, 0)) << "column " << x;
      if (m.at(x, 0)) first = std::min(first, x), last = x;
    }
    EXPECT_EQ(first, c.left);
    // Code 128 begins and ends with a bar, so the dark span is the whole symbol: 101 x 2 = 202
    // cells in the first case.
    EXPECT_EQ(last - first + 1, 101 * c.module);
  }
}

TEST(Barcode, LinearSymbolsKeepTheirStandardQuietZones) {
  const struct {
    BarcodeSymbology symbology;
    const char* data;
    // For EAN-13 the 95 modules and zones of 11 and 7 make 113, and 339 is exactly three times
    // that, so no spare cells blur the uneven zones. A margin of 4 is split into 2 and 2 instead.
    std::uint32_t margin, width, left, right;  // the zones in modules, the width in cells
  } cases[] = {
      {BarcodeSymbology::Code39, "ABC", 0, 0, 10, 10},           {BarcodeSymbology::Code128, "ABC", 0, 0, 10, 10},
      {BarcodeSymbology::Ean13, "4006381333931", 0, 0, 11, 7},   {BarcodeSymbology::UpcA, "036000291452", 0, 0, 9, 9},
      {BarcodeSymbology::Ean13, "4006381333931", 0, 339, 11, 7},  // 3 cells a module
      {BarcodeSymbology::Ean13, "4006381333931", 4, 0, 2, 2},     // a margin of the field's own, shared
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    auto m = generate_barcode({c.data, c.symbology, std::nullopt, c.width, 1, c.margin});
    ASSERT_TRUE(m) << m.error().message();
    std::uint32_t first = m->width, last = 0;
    for (std::uint32_t x = 0; x < m->width; ++x) {
      if (m->at(x, 0)) first = std::min(first, x), last = x;
    }
    // The outermost modules are bars, so the light columns beside them are the zones.
    const std::uint32_t module = c.width == 0 ? 1 : 3;
    EXPECT_EQ(first, c.left * module);
    // Turns the index of the last dark column into a count of light columns after it: 7 modules at
    // 3 cells each must give 21.
    EXPECT_EQ(m->width - 1 - last, c.right * module);
  }
}

TEST(Barcode, DataTheSymbologyCannotCarryIsABarcodeError) {
  const struct {
    BarcodeSymbology symbology;
    std::string data;
    // Used for both width and height; 0 leaves the size to the symbol. The one case that sets it
    // has data that encodes well, so its failure comes from the size.
    std::uint32_t size;
  } cases[] = {
      {BarcodeSymbology::Ean13, "40063A1333931", 0}, {BarcodeSymbology::Ean13, "400638133393", 0},
      {BarcodeSymbology::Ean13, "4006381333932", 0},  // wrong check digit
      {BarcodeSymbology::UpcA, "0036000291452", 0},  {BarcodeSymbology::Code39, std::string(81, 'A'), 0},
      {BarcodeSymbology::Code39, "abc", 0},          {BarcodeSymbology::Code39, "A@B", 0},
      {BarcodeSymbology::Code128, "名", 0},          {BarcodeSymbology::Qr, std::string(8000, 'a'), 0},
      {BarcodeSymbology::Qr, "bad \xff utf-8", 0},   {BarcodeSymbology::Qr, "fine", 1u << 20},  // too large a matrix
  };
  for (const auto& c : cases) {
    auto svg = generate_barcode_svg({c.data, c.symbology, std::nullopt, c.size, c.size, 0});
    // Must stop the test here, since error() may not be called on a result that holds a value.
    ASSERT_FALSE(svg.has_value()) << c.data.substr(0, 20);
    EXPECT_EQ(svg.error().kind(), VdpError::Kind::Barcode);
    // Bad data carries zint's own wording after the prefix, while the oversized matrix is held to
    // the general prefix alone.
    EXPECT_TRUE(svg.error().message().starts_with(c.size ? "barcode error: " : "barcode error: zint encode error: "))
        << svg.error().message();
  }
}

// The check agrees with the encoding on every request, rule-decided or not, near the
// capacities where the rules give way to encoding, and on the requested size.
TEST(Barcode, CheckAgreesWithTheEncoding) {
  const auto repeat = [](std::size_t n, char c) { return std::string(n, c); };
  // The literal is split because a hex escape takes in every hex digit that follows, and the "e"
  // would otherwise become part of \x9f.
  const std::string latin =
      "Stra\xc3\x9f"
      "e";  // a character Code 128 shifts for
  const struct {
    BarcodeSymbology symbology;
    std::string data;
    // Empty braces mean no level at all, which differs from an empty string.
    std::optional<std::string> level;
    // The sizes try large matrices as well as odd shapes. The margin of 4,000,000,000 fits in 32
    // bits, but counted on both sides it comes to 8,000,000,000, which does not.
    std::uint32_t width, height, margin;
  } cases[] = {
      {BarcodeSymbology::Ean13, "4006381333931", {}, 0, 0, 0},
      {BarcodeSymbology::Ean13, "4006381333932", {}, 0, 0, 0},
      {BarcodeSymbology::Ean13, "400638133393", {}, 0, 0, 0},
      {BarcodeSymbology::UpcA, "036000291452", {}, 0, 0, 0},
      {BarcodeSymbology::UpcA, "036000291453", {}, 0, 0, 0},
      {BarcodeSymbology::Code39, "ABC-123 $/+%", {}, 0, 0, 0},
      {BarcodeSymbology::Code39, "A*B", {}, 0, 0, 0},
      {BarcodeSymbology::Code39, repeat(80, 'Z'), {}, 0, 0, 0},
      {BarcodeSymbology::Code39, repeat(81, 'Z'), {}, 0, 0, 0},
      {BarcodeSymbology::Code128, repeat(56, 'a'), {}, 0, 0, 0},
      {BarcodeSymbology::Code128, repeat(60, 'a'), {}, 0, 0, 0},
      {BarcodeSymbology::Code128, repeat(61, 'a'), {}, 0, 0, 0},
      {BarcodeSymbology::Code128, latin, {}, 0, 0, 0},
      {BarcodeSymbology::Code128, "\xe5\x90\x8d", {}, 0, 0, 0},
      {BarcodeSymbology::Qr, repeat(2945, '~'), {}, 0, 0, 0},
      {BarcodeSymbology::Qr, repeat(2954, '~'), {}, 0, 0, 0},
      {BarcodeSymbology::Qr, repeat(1265, '~'), "H", 0, 0, 0},
      {BarcodeSymbology::Qr, repeat(1274, '~'), "H", 0, 0, 0},
      {BarcodeSymbology::Qr, repeat(5000, '7'), {}, 0, 0, 0},  // digits: more than bytes fit
      {BarcodeSymbology::Qr, "bad \xff utf-8", {}, 0, 0, 0},
      {BarcodeSymbology::Qr, "fine", {}, 2000, 2000, 0},
      {BarcodeSymbology::Qr, "fine", {}, 3000, 1400, 0},
      {BarcodeSymbology::Qr, "fine", {}, 0, 0, 4'000'000'000u},
      {BarcodeSymbology::Code128, "fine", {}, 4'000'000, 2, 0},
      {BarcodeSymbology::DataMatrix, repeat(1200, '~'), {}, 0, 0, 0},
      {BarcodeSymbology::DataMatrix, repeat(1560, '~'), {}, 0, 0, 0},
      {BarcodeSymbology::Pdf417, repeat(600, 'q'), {}, 0, 0, 0},
      {BarcodeSymbology::Pdf417, repeat(1300, 'q'), {}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const BarcodeRequest request{c.data, c.symbology, c.level, c.width, c.height, c.margin};
    const auto checked = check_barcode(request);
    const auto encoded = generate_barcode(request);
    // The table holds no expected outcome; the encoding decides, and the check has to match it.
    // The message is built when the two disagree, so it prints the error of whichever one failed.
    ASSERT_EQ(checked.has_value(), encoded.has_value())
        << core::debug_text(c.symbology) << " " << c.data.size() << ": "
        << (encoded ? checked.error().message() : encoded.error().message());
    if (!encoded) {
      // Compares the whole error and not just the fact of failure, so a caller sees the same error
      // from the check as from the encoding.
      EXPECT_EQ(checked.error(), encoded.error());
    }
  }
}

// A matrix from rows of '#' (dark) and '.' (light).
BarcodeMatrix matrix_of(std::initializer_list<std::string_view> rows) {
  // The width comes from the first row, so there must be at least one row and the rows must be
  // equally long; cells are appended without padding.
  BarcodeMatrix m{static_cast<std::uint32_t>(rows.begin()->size()), static_cast<std::uint32_t>(rows.size()), {}};
  for (std::string_view row : rows)
    for (char c : row) m.dark.push_back(c == '#');
  return m;
}

TEST(Barcode, DarkRunsMergeAlongRowsAndDownEqualRows) {
  // Rows 0 and 1 are equal and merge into rectangles of height 2. Row 4 has the same pattern, but
  // rows 2 and 3 lie between, so it starts new rectangles.
  const BarcodeMatrix m = matrix_of({"##.#", "##.#", ".##.", "....", "##.#"});
  EXPECT_EQ(dark_runs(m),
            (std::vector<CellRect>{{0, 0, 2, 2}, {3, 0, 1, 2}, {1, 2, 2, 1}, {0, 4, 2, 1}, {3, 4, 1, 1}}));
  EXPECT_TRUE(dark_runs(matrix_of({"...", "..."})).empty());

  // A real symbol: every dark cell covered exactly once, nothing light; a linear
  // symbol's bars are one rectangle each.
  for (const BarcodeRequest& request : {BarcodeRequest{"https://example.org/q", BarcodeSymbology::Qr, "H", 90, 70, 0},
                                        BarcodeRequest{"ABC123", BarcodeSymbology::Code128, {}, 300, 40, 0}}) {
    auto symbol = generate_barcode(request);
    ASSERT_TRUE(symbol) << symbol.error().message();
    // Counts instead of flags, so a cell covered by two rectangles shows up as 2 and fails.
    std::vector<int> covered(symbol->dark.size(), 0);
    const auto rects = dark_runs(*symbol);
    for (const CellRect& r : rects) {
      for (std::uint32_t y = r.y; y < r.y + r.height; ++y)
        for (std::uint32_t x = r.x; x < r.x + r.width; ++x) ++covered[std::size_t{y} * symbol->width + x];
    }
    for (std::size_t i = 0; i < covered.size(); ++i) ASSERT_EQ(covered[i], symbol->dark[i] ? 1 : 0) << i;
    if (request.symbology == BarcodeSymbology::Code128) {
      // The bars look the same in each row, so merging downwards must join them over the full 40
      // cells.
      for (const CellRect& r : rects) EXPECT_EQ(r.height, symbol->height);
    }
  }
}

TEST(Barcode, LogShowsLengthsNeverTheData) {
  // Has to exist before the calls below so that their log lines are caught.
  core::testing::LogCapture log({"folv_vdp::barcode"});
  // The SVG is kept because its real length is part of the expected log line.
  const std::string svg = svg_of({"secret-4711", BarcodeSymbology::Qr, std::nullopt, 0, 0, 0});
  EXPECT_FALSE(generate_barcode_svg({"secret-4711x", BarcodeSymbology::Ean13, std::nullopt, 0, 0, 0}));
  const std::vector<std::string> expected = {"Generating barcode Qr for data of 11 bytes",
                                             "Barcode generated: SVG " + std::to_string(svg.size()) + " chars",
                                             "Generating barcode Ean13 for data of 12 bytes"};
  // Comparing the full list means that an extra line, one showing the data for instance, fails as
  // well. The refused EAN-13 request logs its start and its length of 12 bytes but no line for a
  // result.
  EXPECT_EQ(log.lines(), expected);
}

}  // namespace
}  // namespace folv::vdp
