#include "folv/sheet/svg/svg_pdf.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include <fmt/format.h>
#include <glib.h>

#include "fixtures.hpp"
#include "folv/pdf/page_tree.hpp"
#include "folv/pdf/reader.hpp"
#include "folv/sheet/builtin_font.hpp"
#include "folv/sheet/images/image_decode.hpp"
#include "folv/sheet/pages/input_xobject.hpp"
#include "svg/svg_pdf_repairs.hpp"

namespace folv::sheet {
namespace {

using pdf::testing::quote;
using pdf::testing::run_tool;
using pdf::testing::TempDir;
using Mode = core::SvgEmbedMode;

// 200 × 100 px: a red left half, a blue-to-blue gradient right half, a line of text.
constexpr std::string_view kDrawing = R"~(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">
<defs><linearGradient id="g"><stop offset="0" stop-color="#0000ff"/><stop offset="1" stop-color="#0000ff"/></linearGradient></defs>
<rect x="0" y="0" width="100" height="100" fill="#ff0000"/>
<rect x="100" y="0" width="100" height="50" fill="url(#g)"/>
<text x="110" y="90" font-family="Roboto" font-size="20">Hi</text></svg>)~";

// The RGB of a pixel, each sample within 3 of `expected` (resampling may move it by one).
::testing::AssertionResult pixel_near(const std::string& ppm, int width, int x, int y, std::array<int, 3> expected) {
  std::size_t header = 0;
  for (int lines = 0; lines < 3; ++lines) header = ppm.find('\n', header) + 1;
  const std::size_t at = header + (static_cast<std::size_t>(y) * width + x) * 3;
  for (int c = 0; c < 3; ++c) {
    const int got = static_cast<unsigned char>(ppm.at(at + c));
    if (std::abs(got - expected[c]) > 3) return ::testing::AssertionFailure() << "sample " << c << " is " << got;
  }
  return ::testing::AssertionSuccess();
}

TEST(SvgToPdf, BothRoadsGiveAOnePageDocumentOfTheDrawingsSize) {
  TempDir dir;
  pdf::testing::write_bytes(dir / "d.svg", std::string(kDrawing));
  auto svg = load_svg(dir / "d.svg");
  ASSERT_TRUE(svg.has_value()) << svg.error().message();
  for (Mode mode : {Mode::VectorPreserve, Mode::Rasterize300Dpi}) {
    SCOPED_TRACE(static_cast<int>(mode));
    auto bytes = svg_to_pdf(*svg, mode);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
    const auto file = dir / fmt::format("d{}.pdf", static_cast<int>(mode));
    pdf::testing::write_bytes(file, *bytes);
    auto check = run_tool("qpdf --check " + quote(file));
    EXPECT_EQ(check.status, 0) << check.output;

    pdf::Document document = pdf::parse_document(*bytes, "d").value();
    const auto pages = pdf::page_map(document);
    ASSERT_EQ(pages.size(), 1u);
    const pdf::Dictionary& page = *document.find(pages.at(1))->as_dictionary();
    EXPECT_EQ(pdf::to_pdf_syntax(*page.get("MediaBox")), "[0 0 150 75]");
    if (mode == Mode::VectorPreserve) {
      const pdf::ObjectId form =
          *page.get("Resources")->as_dictionary()->get("XObject")->as_dictionary()->get("SvgFm")->as_reference();
      const pdf::Dictionary& dict = document.find(form)->as_stream()->dict;
      EXPECT_EQ(pdf::to_pdf_syntax(*dict.get("BBox")), "[0 0 200 100]");
      EXPECT_EQ(pdf::to_pdf_syntax(*dict.get("Matrix")), "[0.75 0 0 0.75 0 0]");
      EXPECT_EQ(document.find(*page.get("Contents")->as_reference())->as_stream()->bytes(), "/SvgFm Do");
      auto fonts = run_tool("pdffonts " + quote(file));
      EXPECT_NE(fonts.output.find("Roboto"), std::string::npos) << fonts.output;
    } else {
      EXPECT_EQ(document.version, "1.5");
      EXPECT_EQ(document.find(*page.get("Contents")->as_reference())->as_stream()->bytes(),
                "q 150 0 0 75 0 0 cm /Im0 Do Q");
      const pdf::Dictionary& image = document.find({2, 0})->as_stream()->dict;
      EXPECT_EQ(image.get("Width")->as_integer(), 625);  // ceil(150 / 72 × 300)
      EXPECT_EQ(image.get("Height")->as_integer(), 313);
      EXPECT_EQ(image.get("SMask")->as_reference(), (pdf::ObjectId{1, 0}));
    }
    // At 96 dpi the page is 200 × 100 pixels, the drawing's own grid.
    auto render = run_tool(fmt::format("pdftoppm -r 96 -singlefile {} {}", quote(file), quote(dir / "r")));
    ASSERT_EQ(render.status, 0) << render.output;
    const std::string ppm = pdf::testing::read_bytes(dir / "r.ppm");
    EXPECT_TRUE(pixel_near(ppm, 200, 50, 50, {255, 0, 0}));
    EXPECT_TRUE(pixel_near(ppm, 200, 150, 25, {0, 0, 255}));
    EXPECT_TRUE(pixel_near(ppm, 200, 195, 60, {255, 255, 255}));
  }
}

// Every family the font check lets through, generic ones included.
constexpr std::string_view kTexts = R"~(<svg xmlns="http://www.w3.org/2000/svg" width="240" height="200">
<text x="5" y="35" font-family="sans-serif" font-size="30">Sans Ag</text>
<text x="5" y="75" font-family="serif" font-size="30">Serif Ag</text>
<text x="5" y="115" font-family="monospace" font-size="30">Mono Ag</text>
<text x="5" y="155" font-size="30">Plain Ag</text>
<text x="5" y="195" style="font-family: Roboto" font-size="30">Named Ag</text></svg>)~";

// The pixel composed onto white.
std::array<int, 3> on_white(const unsigned char* rgba) {
  std::array<int, 3> out{};
  for (int c = 0; c < 3; ++c) out[c] = (rgba[c] * rgba[3] + 255 * (255 - rgba[3]) + 127) / 255;
  return out;
}

TEST(SvgToPdf, TextIsSetInTheBuiltinFontWhateverFamilyItNames) {
  TempDir dir;
  pdf::testing::write_bytes(dir / "t.svg", std::string(kTexts));
  auto svg = load_svg(dir / "t.svg").value();

  // The vector road embeds the built-in font and no font of the machine.
  pdf::testing::write_bytes(dir / "t.pdf", svg_to_pdf(svg, Mode::VectorPreserve).value());
  auto fonts = run_tool("pdffonts " + quote(dir / "t.pdf"));
  ASSERT_EQ(fonts.status, 0) << fonts.output;
  std::size_t listed = 0;
  std::istringstream lines(fonts.output);
  std::string line;
  for (int header = 0; header < 2 && std::getline(lines, line); ++header) {
  }
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    ++listed;
    EXPECT_TRUE(line.substr(0, line.find(' ')).ends_with("+Roboto-Regular")) << fonts.output;
  }
  EXPECT_GE(listed, 1u) << fonts.output;

  // The raster road draws what the SVG renderer draws when the built-in font is the
  // only font it knows.
  const auto font_dir = dir / "font";
  std::filesystem::create_directories(font_dir);
  const auto font = builtin_font_data();
  pdf::testing::write_bytes(font_dir / "builtin.ttf", std::string(font.begin(), font.end()));
  pdf::testing::write_bytes(dir / "fonts.conf", fmt::format("<?xml version=\"1.0\"?><fontconfig><dir>{}</dir>"
                                                            "<cachedir>{}</cachedir></fontconfig>",
                                                            font_dir.string(), (dir / "cache").string()));
  auto reference = run_tool(fmt::format("FONTCONFIG_FILE={} rsvg-convert -w 480 -h 400 -o {} {}",
                                        quote(dir / "fonts.conf"), quote(dir / "ref.png"), quote(dir / "t.svg")));
  ASSERT_EQ(reference.status, 0) << reference.output;
  auto expected = decode_image(dir / "ref.png").value();
  ASSERT_TRUE(expected.color && expected.alpha);
  auto image = render_svg_pixmap(svg, 480, 400).value();
  ASSERT_EQ(expected.samples.size(), image.pixels.size());
  std::size_t differing = 0;
  std::size_t inked = 0;
  const auto* ours = reinterpret_cast<const unsigned char*>(image.pixels.data());
  const auto* theirs = reinterpret_cast<const unsigned char*>(expected.samples.data());
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    const auto a = on_white(ours + i);
    const auto b = on_white(theirs + i);
    if (b[0] < 128) ++inked;
    for (int c = 0; c < 3; ++c) {
      if (std::abs(a[c] - b[c]) > 16) {
        ++differing;
        break;
      }
    }
  }
  EXPECT_GT(inked, 2000u);  // the texts are there
  EXPECT_LT(differing, inked / 50) << differing << " of " << inked << " inked pixels differ";
}

// Characters the built-in font lacks are set in a font of the machine that has them,
// embedded; the rest of the text stays in the built-in font.
TEST(SvgToPdf, CharactersTheBuiltinFontLacksComeFromTheMachinesFonts) {
  TempDir dir;
  pdf::testing::write_bytes(dir / "ja.svg", R"~(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="60">)~"
                                            R"~(<text x="10" y="40" font-size="30">Ab 日本語</text></svg>)~");
  auto svg = load_svg(dir / "ja.svg");
  ASSERT_TRUE(svg.has_value()) << svg.error().message();
  auto bytes = svg_to_pdf(*svg, Mode::VectorPreserve);
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
  pdf::testing::write_bytes(dir / "ja.pdf", *bytes);
  auto text = run_tool("pdftotext " + quote(dir / "ja.pdf") + " -");
  ASSERT_EQ(text.status, 0) << text.output;
  EXPECT_NE(text.output.find("Ab 日本語"), std::string::npos) << text.output;
  auto fonts = run_tool("pdffonts " + quote(dir / "ja.pdf"));
  ASSERT_EQ(fonts.status, 0) << fonts.output;
  std::istringstream lines(fonts.output);
  std::string line;
  int listed = 0;
  bool builtin = false;
  for (std::getline(lines, line), std::getline(lines, line); std::getline(lines, line); ++listed) {
    EXPECT_NE(line.find(" yes yes "), std::string::npos) << "embedded as a subset: " << line;
    builtin = builtin || line.find("Roboto") != std::string::npos;
  }
  EXPECT_EQ(listed, 2) << fonts.output;
  EXPECT_TRUE(builtin) << fonts.output;
}

TEST(SvgToPdf, RefusalsOfEachRoad) {
  TempDir dir;
  pdf::testing::write_bytes(dir / "big.svg",
                            R"~(<svg xmlns="http://www.w3.org/2000/svg" width="4000pt" height="4000pt"/>)~");
  pdf::testing::write_bytes(
      dir / "spread.svg",
      R"~(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)~"
      R"~(<linearGradient id="g" spreadMethod="reflect"/><rect width="9" height="9" fill="url(#g)"/></svg>)~");
  auto big = load_svg(dir / "big.svg").value();
  EXPECT_EQ(svg_to_pdf(big, Mode::Rasterize300Dpi).error().detail(),
            "a 16667 x 16667 pixel raster at 300 DPI exceeds the 256000000 pixel limit; use vector preserve");
  auto spread = load_svg(dir / "spread.svg").value();
  EXPECT_EQ(svg_to_pdf(spread, Mode::VectorPreserve).error().kind(), SvgError::Kind::SpreadMethod);
  EXPECT_TRUE(svg_to_pdf(spread, Mode::Rasterize300Dpi).has_value());
  EXPECT_EQ(render_svg_pixmap(spread, 0, 5).error().detail(), "cannot allocate a 0 x 5 pixmap");
}

TEST(SvgToPdf, PixmapIsStraightAlphaAndStretched) {
  TempDir dir;
  pdf::testing::write_bytes(dir / "s.svg",
                            R"~(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)~"
                            R"~(<rect width="5" height="10" fill="#ff0000" fill-opacity="0.5"/></svg>)~");
  auto svg = load_svg(dir / "s.svg").value();
  auto image = render_svg_pixmap(svg, 20, 10).value();
  ASSERT_EQ(image.pixels.size(), 20u * 10 * 4);
  const auto at = [&](int x, int y) { return image.pixels.substr((static_cast<std::size_t>(y) * 20 + x) * 4, 4); };
  EXPECT_EQ(static_cast<unsigned char>(at(8, 5)[0]), 255);  // straight colour under half alpha
  EXPECT_NEAR(static_cast<unsigned char>(at(8, 5)[3]), 128, 1);
  EXPECT_EQ(at(12, 5), std::string(4, '\0'));  // the right half stays transparent
}

// Past one surface's 32,767 pixels a side the canvas is drawn in tiles: a shape across
// the tiles' seams and the canvas's far edge are drawn as on one surface.
TEST(SvgToPdf, CanvasWiderThanOneSurfaceIsDrawnInTiles) {
  TempDir dir;
  pdf::testing::write_bytes(dir / "wide.svg", R"~(<svg xmlns="http://www.w3.org/2000/svg" width="4000" height="2">)~"
                                              R"~(<rect width="3000" height="2" fill="#ff0000"/>)~"
                                              R"~(<rect x="3000" width="1000" height="2" fill="#0000ff"/></svg>)~");
  auto svg = load_svg(dir / "wide.svg").value();
  auto image = render_svg_pixmap(svg, 40000, 20);
  ASSERT_TRUE(image.has_value()) << image.error().message();
  const auto rgba = [&](std::uint32_t x, std::uint32_t y) {
    const auto* p = reinterpret_cast<const unsigned char*>(image->pixels.data()) + (std::size_t{y} * 40000 + x) * 4;
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  for (std::uint32_t x : {0u, 16383u, 16384u, 29999u}) {
    for (std::uint32_t y : {0u, 19u}) EXPECT_EQ(rgba(x, y), (std::array<int, 4>{255, 0, 0, 255})) << x << "," << y;
  }
  for (std::uint32_t x : {30000u, 32767u, 32768u, 39999u}) {
    EXPECT_EQ(rgba(x, 10), (std::array<int, 4>{0, 0, 255, 255})) << x;
  }
  // The raster road of a 10,000 pt wide strip: 41,667 px drawn in tiles.
  pdf::testing::write_bytes(dir / "strip.svg",
                            R"~(<svg xmlns="http://www.w3.org/2000/svg" width="10000pt" height="1pt">)~"
                            R"~(<rect width="100%" height="100%" fill="#00ff00"/></svg>)~");
  auto strip = load_svg(dir / "strip.svg").value();
  auto bytes = svg_to_pdf(strip, Mode::Rasterize300Dpi);
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
  pdf::Document document = pdf::parse_document(*bytes, "strip").value();
  EXPECT_EQ(document.find({2, 0})->as_stream()->dict.get("Width")->as_integer(), 41667);
  EXPECT_EQ(render_svg_pixmap(strip, 1u << 23, 1).error().detail(), "cannot allocate a 8388608 x 1 pixmap");
}

// A hard colour edge, a dotted rule of zero-length dashes with square caps, and two
// switches by language (the parser's language is English whatever the machine's).
constexpr std::string_view kEdges = R"~(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="60">
<linearGradient id="edge"><stop offset="0" stop-color="#ff0000"/><stop offset="0.7" stop-color="#ffff00"/>
<stop offset="0.7" stop-color="#008000"/></linearGradient>
<rect width="200" height="20" fill="url(#edge)"/>
<path d="M10 40 h100" stroke="#000000" stroke-width="6" stroke-linecap="square" stroke-dasharray="0 20"/>
<switch><rect systemLanguage="ru, en-GB" x="150" y="30" width="25" height="30" fill="#00ff00"/>
<rect x="150" y="30" width="25" height="30" fill="#ff0000"/></switch>
<switch><rect systemLanguage="fr" x="175" y="30" width="25" height="30" fill="#ff0000"/>
<rect x="175" y="30" width="25" height="30" fill="#00ff00"/></switch></svg>)~";

// The RGB samples of pixel (x, y) of a binary PPM file's text.
std::array<int, 3> ppm_pixel(const std::string& ppm, int x, int y) {
  std::istringstream in(ppm);
  std::string magic, token;
  std::vector<int> fields;
  in >> magic;
  while (fields.size() < 3 && in >> token) {
    if (token.starts_with('#')) {
      std::getline(in, token);
    } else {
      fields.push_back(std::stoi(token));
    }
  }
  const std::size_t data = static_cast<std::size_t>(in.tellg()) + 1;
  const auto* p = reinterpret_cast<const unsigned char*>(ppm.data()) + data +
                  (static_cast<std::size_t>(y) * fields[0] + x) * 3;
  return {p[0], p[1], p[2]};
}

// A 10 × 10 drawing for an image: a red disc, a black square in the default fill, and a
// blue square filled through a gradient whose id the outer drawing uses too.
constexpr std::string_view kPlacedDrawing =
    R"~(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><linearGradient id="g">)~"
    R"~(<stop offset="0" stop-color="#0000ff"/><stop offset="1" stop-color="#0000ff"/></linearGradient>)~"
    R"~(<circle cx="5" cy="5" r="4" fill="#ff0000"/><rect x="7" y="7" width="3" height="3"/>)~"
    R"~(<rect width="3" height="3" fill="url(#g)"/></svg>)~";

// SVG drawings placed as images: the first in a group whose fill and stroke it must not
// inherit, the second percent-encoded, turned and half transparent.
std::string placed_drawings() {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(kPlacedDrawing.data()), kPlacedDrawing.size());
  const std::string base64 = encoded;
  g_free(encoded);
  return fmt::format(
      R"~(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100"><linearGradient id="g">)~"
      R"~(<stop offset="0" stop-color="#00ff00"/><stop offset="1" stop-color="#00ff00"/></linearGradient>)~"
      R"~(<g fill="#ffff00" stroke="#000000" stroke-width="3">)~"
      R"~(<image width="100" height="100" href="data:image/svg+xml;base64,{}"/></g>)~"
      R"~(<image x="110" y="10" width="80" height="80" transform="rotate(10 150 50)" opacity="0.5" href=")~"
      R"~(data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='8' height='8'%3E)~"
      R"~(%3Crect width='8' height='8' fill='%230000ff'/%3E%3C/svg%3E"/>)~"
      R"~(<rect x="100" y="95" width="100" height="5" fill="url(#g)"/></svg>)~",
      base64);
}

// A viewport with the CSS clip property, which the renderer does not apply.
constexpr std::string_view kClip = R"~(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
<svg x="10" y="10" width="80" height="80" clip="rect(10px, 60px, 60px, 10px)" overflow="auto">
<rect width="80" height="80" fill="#0000ff"/></svg></svg>)~";

// A pattern reached through context-fill in a use, as it stands and scaled by the use.
constexpr std::string_view kContextPattern = R"~(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="80">
<pattern id="p" width="20" height="20" patternUnits="userSpaceOnUse"><rect width="10" height="10" fill="#ff0000"/>
<rect x="10" y="10" width="10" height="10" fill="#0000ff"/></pattern>
<defs><rect id="r" width="40" height="40" fill="context-fill"/></defs>
<use href="#r" fill="url(#p)"/><use href="#r" fill="url(#p)" transform="translate(100 0) scale(2)"/></svg>)~";

// patternContentUnits with a viewBox: the viewBox decides the content's units.
constexpr std::string_view kPatternViewBox = R"~(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200">
<pattern id="p" width="0.25" height="0.25" patternContentUnits="objectBoundingBox" viewBox="0 0 10 10">
<rect width="5" height="5" fill="#ff0000"/><rect x="5" y="5" width="5" height="5" fill="#0000ff"/></pattern>
<rect x="20" y="20" width="160" height="160" fill="url(#p)"/></svg>)~";

// Each drawing exported on the vector road and rendered in two viewers, at set points
// against the renderer's own picture and, where the drawing decides it, a colour.
TEST(SvgToPdf, VectorRoadPrintsWhatTheRendererDraws) {
  struct Probe {
    int x, y;
    std::optional<std::array<int, 3>> rgb;  // none: only as the renderer draws it
  };
  struct Drawing {
    std::string name;
    std::string text;
    std::vector<Probe> probes;
  };
  constexpr std::array<int, 3> kRed{255, 0, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255}, kBlack{0, 0, 0};
  const std::vector<Drawing> drawings = {
      {"edges",
       std::string(kEdges),
       {
           {170, 10, {{0, 128, 0}}}, {198, 10, {{0, 128, 0}}},  // after the edge, to the end
           {5, 10, {{255, 9, 0}}},                              // the gradient before it
           {10, 40, kBlack}, {30, 40, kBlack}, {110, 40, kBlack},  // dots, the last one included
           {20, 40, kWhite},                                       // between two dots
           {162, 45, {{0, 255, 0}}}, {187, 45, {{0, 255, 0}}},     // en-GB matched, fr not
       }},
      {"images",
       placed_drawings(),
       {
           {50, 50, kRed}, {50, 13, kRed}, {50, 87, kRed},  // the disc sharp to its edge
           {50, 9, kWhite},
           {85, 85, kBlack},  // the default fill, not the group's
           {15, 15, kBlue},   // the drawing's own gradient
           {150, 97, {{0, 255, 0}}},
           {150, 50, {{128, 128, 255}}},  // half transparent
       }},
      {"clip", std::string(kClip), {{15, 15, std::nullopt}, {50, 50, kBlue}, {95, 95, kWhite}}},
      {"context-pattern",
       std::string(kContextPattern),
       {{5, 5, kRed}, {15, 15, kBlue}, {15, 5, kWhite}, {110, 10, kRed}, {130, 30, kBlue}, {130, 10, kWhite},
        {190, 50, kWhite}}},
      {"pattern-viewbox",
       std::string(kPatternViewBox),
       {{30, 30, kRed}, {50, 50, kBlue}, {50, 30, kWhite}, {170, 170, kBlue}, {10, 10, kWhite}}},
  };
  TempDir dir;
  for (const Drawing& drawing : drawings) {
    SCOPED_TRACE(drawing.name);
    const auto source = dir / (drawing.name + ".svg");
    const auto file = dir / (drawing.name + ".pdf");
    pdf::testing::write_bytes(source, drawing.text);
    auto svg = load_svg(source);
    ASSERT_TRUE(svg.has_value()) << svg.error().message();
    auto bytes = svg_to_pdf(*svg, Mode::VectorPreserve);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
    pdf::testing::write_bytes(file, *bytes);
    const auto width = static_cast<std::uint32_t>(svg->width_px);
    const auto height = static_cast<std::uint32_t>(svg->height_px);
    auto pixmap = render_svg_pixmap(*svg, width, height).value();
    // At 96 dpi both viewers draw the drawing's own pixel grid.
    const std::pair<std::string, std::string> viewers[] = {
        {"poppler", fmt::format("pdftoppm -r 96 -singlefile {} {}", quote(file), quote(dir / "p"))},
        {"ghostscript",
         fmt::format("gs -q -dNOPAUSE -dBATCH -sDEVICE=ppmraw -r96 -o {} {}", quote(dir / "g.ppm"), quote(file))},
    };
    for (const auto& [name, command] : viewers) {
      auto render = run_tool(command);
      ASSERT_EQ(render.status, 0) << name << ": " << render.output;
    }
    const std::string poppler = pdf::testing::read_bytes(dir / "p.ppm");
    const std::string ghostscript = pdf::testing::read_bytes(dir / "g.ppm");
    for (const Probe& probe : drawing.probes) {
      SCOPED_TRACE(fmt::format("{},{}", probe.x, probe.y));
      const auto* drawn =
          reinterpret_cast<const unsigned char*>(pixmap.pixels.data()) + (probe.y * width + probe.x) * 4;
      const std::array<int, 3> reference = on_white(drawn);
      if (probe.rgb) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(reference[c], (*probe.rgb)[c], 24) << "renderer sample " << c;
      }
      for (const auto& [name, ppm] : {std::pair{"poppler", &poppler}, std::pair{"ghostscript", &ghostscript}}) {
        const std::array<int, 3> got = ppm_pixel(*ppm, probe.x, probe.y);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], reference[c], 24) << name << " sample " << c;
      }
    }
  }
}

// The RGB samples of a binary PPM file of `width` × `height` pixels, rows top first.
std::string ppm_samples(const std::string& ppm, std::uint32_t width, std::uint32_t height) {
  const std::size_t size = std::size_t{width} * height * 3;
  return ppm.size() >= size ? ppm.substr(ppm.size() - size) : std::string();
}

// How far a picture is from the reference: the mean difference of a sample after a 3 × 3 box
// blur of both, and the share of pixels with a sample more than 64 levels off.
struct Difference {
  double blurred_mean = 0;
  double outliers = 0;
};

Difference difference(const std::string& reference, const std::string& picture, int width, int height) {
  const auto sample = [&](const std::string& rgb, int x, int y, int c) {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return static_cast<int>(static_cast<unsigned char>(rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c]));
  };
  const auto blurred = [&](const std::string& rgb, int x, int y, int c) {
    int sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) sum += sample(rgb, x + dx, y + dy, c);
    return sum / 9.0;
  };
  Difference out;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bool off = false;
      for (int c = 0; c < 3; ++c) {
        out.blurred_mean += std::abs(blurred(reference, x, y, c) - blurred(picture, x, y, c));
        off = off || std::abs(sample(reference, x, y, c) - sample(picture, x, y, c)) > 64;
      }
      out.outliers += off ? 1 : 0;
    }
  }
  out.blurred_mean /= 3.0 * width * height;
  out.outliers /= static_cast<double>(width) * height;
  return out;
}

// Text under a non-uniform scale, which the SVG library's PDF output spaces wrongly, is
// refused on the vector road with the reason, whatever sets the scale, and printed on the
// raster road; text that is only turned, mirrored or scaled alike in both directions stays on
// the vector road and prints there as the raster road draws it.
TEST(SvgToPdf, StretchedTextGoesToTheRasterRoad) {
  struct Case {
    std::string name;
    std::string size;  // the root's attributes
    std::string body;
    bool stretched;
  };
  const std::string sized = R"~(width="200" height="100")~";
  const std::vector<Case> cases{
      {"transform", sized, R"~(<text transform="scale(0.95, 1.05)" y="20">Stretched</text>)~", true},
      {"an ancestor's transform", sized, R"~(<g transform="scale(1 1.5)"><text y="20">Taller</text></g>)~", true},
      {"skewed", sized,
       R"~(<g transform="matrix(0.5 0 0 1 0 0)"><text y="20" transform="rotate(30)">Skewed</text></g>)~", true},
      {"the root's viewBox, not kept in proportion",
       R"~(width="200" height="150" viewBox="0 0 200 100" preserveAspectRatio="none")~",
       R"~(<text x="10" y="50" font-size="20">Stretched text</text>)~", true},
      {"a nested svg", sized,
       R"~(<svg width="200" height="100" viewBox="0 0 100 100" preserveAspectRatio="none">)~"
       R"~(<text x="5" y="50">Wide</text></svg>)~",
       true},
      {"a symbol", sized,
       R"~(<symbol id="s" viewBox="0 0 100 100" preserveAspectRatio="none"><text x="5" y="50">Wide</text></symbol>)~"
       R"~(<use xlink:href="#s" width="200" height="100"/>)~",
       true},
      {"a use's transform", sized,
       R"~(<defs><text id="t" x="5" y="30">Wide</text></defs><use href="#t" transform="scale(2 1)"/>)~", true},
      {"a style sheet's transform", sized,
       R"~(<style>text { transform: scale(1, 1.5); }</style><text x="5" y="30">Tall</text>)~", true},
      {"a style attribute's transform", sized,
       R"~(<text x="5" y="30" style="transform: scale(1.5, 1)">Wide</text>)~", true},
      {"turned, mirrored, scaled alike", sized,
       R"~(<g transform="scale(2) rotate(45)"><text x="-60" y="20" transform="scale(-1 1)">Alike</text></g>)~",
       false},
      {"only shapes stretched", sized,
       R"~(<g transform="scale(0.5 1)"><rect width="9" height="9"/></g><text y="20">Shapes only</text>)~", false},
      {"the root's viewBox in proportion", R"~(width="200" height="150" viewBox="0 0 200 100")~",
       R"~(<text x="10" y="50" font-size="20">Met text</text>)~", false},
      {"a symbol in proportion", sized,
       R"~(<symbol id="s" viewBox="0 0 100 100"><text x="5" y="50">Met</text></symbol>)~"
       R"~(<use xlink:href="#s" width="200" height="100"/>)~",
       false},
      {"a use turned", sized,
       R"~(<defs><text id="t" x="5" y="30">Turned</text></defs><use href="#t" transform="rotate(10) scale(1.5)"/>)~",
       false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pdf::testing::write_bytes(dir / "t.svg", R"~(<svg xmlns="http://www.w3.org/2000/svg" )~"
                                             R"~(xmlns:xlink="http://www.w3.org/1999/xlink" )~" +
                                                 c.size + ">" + c.body + "</svg>");
    auto svg = load_svg(dir / "t.svg").value();
    EXPECT_EQ(stretched_text_of(svg), c.stretched);
    auto vector = svg_to_pdf(svg, Mode::VectorPreserve);
    EXPECT_TRUE(svg_to_pdf(svg, Mode::Rasterize300Dpi).has_value());
    if (c.stretched) {
      ASSERT_FALSE(vector.has_value());
      EXPECT_EQ(vector.error().kind(), SvgError::Kind::VectorConversion);
      EXPECT_NE(vector.error().message().find("non-uniform scale"), std::string::npos) << vector.error().message();
      continue;
    }
    ASSERT_TRUE(vector.has_value()) << vector.error().message();
    pdf::testing::write_bytes(dir / "t.pdf", *vector);
    const auto width = static_cast<std::uint32_t>(svg.width_px), height = static_cast<std::uint32_t>(svg.height_px);
    auto pixmap = render_svg_pixmap(svg, width, height).value();
    std::string reference;
    for (std::size_t i = 0; i < pixmap.pixels.size(); i += 4) {
      for (int value : on_white(reinterpret_cast<const unsigned char*>(pixmap.pixels.data()) + i)) {
        reference.push_back(static_cast<char>(value));
      }
    }
    auto render = run_tool(fmt::format("pdftoppm -r 96 -singlefile {} {}", quote(dir / "t.pdf"), quote(dir / "p")));
    ASSERT_EQ(render.status, 0) << render.output;
    const std::string picture = ppm_samples(pdf::testing::read_bytes(dir / "p.ppm"), width, height);
    ASSERT_FALSE(picture.empty());
    const Difference off = difference(reference, picture, static_cast<int>(width), static_cast<int>(height));
    EXPECT_LE(off.blurred_mean, 3);
    EXPECT_LE(off.outliers, 0.015);
  }
}

// Gradients that begin or end on a hard edge print as the renderer draws them: the pads take
// the first stop's colour before the start and the last one's after the end, whichever
// piece a viewer would take at a bound of zero width.
TEST(SvgToPdf, GradientEdgesAtTheEndsPrintAsTheRendererDrawsThem) {
  const std::pair<std::string, std::string> drawings[] = {
      // Stops that share offset 0, and a gradient that starts and ends inside the shape.
      {"first-offset",
       R"~(<linearGradient id="g" x1="0.25" x2="0.75"><stop offset="0" stop-color="#ff0000"/>)~"
       R"~(<stop offset="0" stop-color="#0000ff"/><stop offset="1" stop-color="#008000"/></linearGradient>)~"},
      // Four stops at the last offset: the last one's solid colour after the edge.
      {"last-offset",
       R"~(<linearGradient id="g"><stop offset="0" stop-color="#ff0000"/><stop offset="0.7" stop-color="#ffff00"/>)~"
       R"~(<stop offset="0.7" stop-color="#ffffff"/><stop offset="0.7" stop-color="#0000ff"/>)~"
       R"~(<stop offset="0.7" stop-color="#008000"/></linearGradient>)~"},
      // Both at once, and on a radial gradient.
      {"radial",
       R"~(<radialGradient id="g" r="0.4"><stop offset="0" stop-color="#ffff00"/><stop offset="0" stop-color="#ff0000"/>)~"
       R"~(<stop offset="1" stop-color="#0000ff"/><stop offset="1" stop-color="#00ff00"/></radialGradient>)~"},
  };
  TempDir dir;
  for (const auto& [name, gradient] : drawings) {
    SCOPED_TRACE(name);
    const auto source = dir / (name + ".svg");
    const auto file = dir / (name + ".pdf");
    pdf::testing::write_bytes(source, R"~(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">)~" +
                                          gradient + R"~(<rect width="200" height="100" fill="url(#g)"/></svg>)~");
    auto svg = load_svg(source);
    ASSERT_TRUE(svg.has_value()) << svg.error().message();
    auto bytes = svg_to_pdf(*svg, Mode::VectorPreserve);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
    pdf::testing::write_bytes(file, *bytes);
    auto pixmap = render_svg_pixmap(*svg, 200, 100).value();
    std::string reference;
    for (std::size_t i = 0; i < pixmap.pixels.size(); i += 4) {
      for (int value : on_white(reinterpret_cast<const unsigned char*>(pixmap.pixels.data()) + i)) {
        reference.push_back(static_cast<char>(value));
      }
    }
    const std::pair<std::string, std::string> viewers[] = {
        {"poppler", fmt::format("pdftoppm -r 96 -singlefile {} {}", quote(file), quote(dir / "p"))},
        {"ghostscript",
         fmt::format("gs -q -dNOPAUSE -dBATCH -sDEVICE=ppmraw -r96 -o {} {}", quote(dir / "p.ppm"), quote(file))},
    };
    for (const auto& [viewer, command] : viewers) {
      SCOPED_TRACE(viewer);
      auto render = run_tool(command);
      ASSERT_EQ(render.status, 0) << render.output;
      const std::string picture = ppm_samples(pdf::testing::read_bytes(dir / "p.ppm"), 200, 100);
      ASSERT_FALSE(picture.empty());
      const Difference off = difference(reference, picture, 200, 100);
      EXPECT_LE(off.blurred_mean, 3);
      EXPECT_LE(off.outliers, 0.015);
    }
  }
}

// Zero dashes are lengthened in dash operations only: not in strings, comments or inline
// image data, and not in arrays of other operators.
TEST(SvgToPdf, ZeroDashesAreLengthenedWhereADashIsSet) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"[0 20] 0 d 0 0 m 10 0 l S", "[0.002 19.998] 0.001 d 0 0 m 10 0 l S"},
      {"q [0] 5 d Q [ 0 4 ]0 d", "q [0] 5 d Q [0.002 3.998] 0.001 d"},
      {"[3 4] 0 d", std::nullopt},
      {"[+0 .5 0 +2.5] -1 d", "[0.002 0.498 0.002 2.498] -0.999 d"},
      {"[0 20] 0 TJ (x [0 20] 0 d) Tj % [0 20] 0 d", std::nullopt},
      {"BI /W 1 /H 1 ID [0 20] 0 d EI [0 6] 1 d", "BI /W 1 /H 1 ID [0 20] 0 d EI [0.002 5.998] 1.001 d"},
      {"(unterminated [0 4] 0 d", std::nullopt},
  };
  for (const auto& [content, expected] : cases) {
    SCOPED_TRACE(content);
    EXPECT_EQ(lengthen_zero_dashes(content), expected);
  }
}

TEST(LoadInputXObject, SvgDocumentsAreCachedPerEmbedMode) {
  TempDir dir;
  pdf::testing::write_bytes(dir / "d.svg", std::string(kDrawing));
  pdf::SourceCache cache;
  FormSources sources(cache);
  for (SvgAlpha alpha : {SvgAlpha::Keep, SvgAlpha::OntoWhite}) {
    for (Mode mode : {Mode::VectorPreserve, Mode::Rasterize300Dpi, Mode::VectorPreserve}) {
      auto blob = load_input_xobject(sources, dir / "d.svg", core::InputKind::Svg, mode, 1, {.svg_alpha = alpha});
      ASSERT_TRUE(blob.has_value()) << blob.error().message();
      EXPECT_EQ(blob->width, 150);
      EXPECT_EQ(blob->source_path, dir / "d.svg");
    }
  }
  // Vector content has no alpha to compose: one document serves both.
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_TRUE(cache.contains({dir / "d.svg", 1}));
  EXPECT_TRUE(cache.contains({dir / "d.svg", 2}));
  EXPECT_TRUE(cache.contains({dir / "d.svg", 3}));
  EXPECT_EQ(load_input_xobject(sources, dir / "gone.svg", core::InputKind::Svg, std::nullopt, 1).error().message(),
            fmt::format("pdf: svg_mode_missing: SVG input {} has no embed mode", (dir / "gone.svg").string()));
}

// Output that allows no transparency takes a vector drawing only when it needs none; the
// picture of the same drawing is laid onto white.
TEST(LoadInputXObject, VectorContentWithTransparencyIsRefusedWhereNoneIsAllowed) {
  TempDir dir;
  pdf::testing::write_bytes(dir / "see-through.svg",
                            R"~(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20">)~"
                            R"~(<rect width="20" height="20" fill="#ff0000" opacity="0.5"/></svg>)~");
  pdf::testing::write_bytes(dir / "d.svg", std::string(kDrawing));
  pdf::SourceCache cache;
  FormSources sources(cache);
  sources.add_svg_origin(dir / "see-through.svg", "/art/see-through.svg");
  const FormOptions no_transparency{.svg_alpha = SvgAlpha::OntoWhite};
  auto refused = load_input_xobject(sources, dir / "see-through.svg", core::InputKind::Svg, Mode::VectorPreserve, 1,
                                    no_transparency);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "pdf: see-through.svg page 1: contains transparency (soft mask / blend mode). PDF/X-1a does not permit "
            "transparency. Switch this SVG to the 300 dpi raster embed mode, which lays it onto white.");
  EXPECT_TRUE(load_input_xobject(sources, dir / "see-through.svg", core::InputKind::Svg, Mode::Rasterize300Dpi, 1,
                                 no_transparency));
  EXPECT_TRUE(load_input_xobject(sources, dir / "see-through.svg", core::InputKind::Svg, Mode::VectorPreserve, 1));
  auto opaque =
      load_input_xobject(sources, dir / "d.svg", core::InputKind::Svg, Mode::VectorPreserve, 1, no_transparency);
  EXPECT_TRUE(opaque.has_value()) << opaque.error().message();
}

}  // namespace
}  // namespace folv::sheet

namespace folv::sheet {
namespace {

// The renderer refuses a clip path or a use whose transform cannot be inverted: every
// export of such a drawing would stop, so the check finds it first.
TEST(SvgToPdf, DrawingsTheRendererRefusesAreFoundBeforeAnyExport) {
  TempDir dir;
  const std::pair<std::string, bool> cases[] = {
      {R"~(<rect width="10" height="10" transform="scale(0)"/>)~", true},
      {R"~(<clipPath id="c" transform="scale(0)"><rect width="9" height="9"/></clipPath>)~"
       R"~(<rect width="9" height="9" clip-path="url(#c)"/>)~",
       false},
      {R"~(<defs><rect id="r" width="4" height="4"/></defs><use href="#r" transform="matrix(1 2 2 4 0 0)"/>)~", false},
  };
  for (const auto& [body, draws] : cases) {
    SCOPED_TRACE(body);
    pdf::testing::write_bytes(dir / "t.svg",
                              fmt::format(R"~(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">{}</svg>)~",
                                          body));
    auto svg = load_svg(dir / "t.svg").value();
    const auto checked = check_svg_draws(svg);
    EXPECT_EQ(checked.has_value(), draws);
    EXPECT_EQ(svg_to_pdf(svg, Mode::VectorPreserve).has_value(), draws);
    if (!checked) {
      EXPECT_EQ(checked.error().kind(), SvgError::Kind::Drawing);
      EXPECT_NE(checked.error().message().find("no export could print it"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace folv::sheet
