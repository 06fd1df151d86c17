#include "folv/sheet/svg/svg_load.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include <fmt/format.h>
#include <zlib.h>

#include "fixtures.hpp"

namespace folv::sheet {
namespace {

using pdf::testing::TempDir;
using Kind = SvgError::Kind;

std::string svg(std::string_view body, std::string_view size = R"(width="200" height="100")") {
  return fmt::format(
      R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" {}>{}</svg>)", size, body);
}

std::string gzip(std::string_view text) {
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, text.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

TEST(LoadSvg, SizeInPointsFromCssPixels) {
  TempDir dir;
  struct Case {
    std::string name;
    std::string data;
    double width_pt, height_pt;
  };
  const std::vector<Case> cases{
      {"px.svg", svg(""), 150, 75},
      {"mm.svg", svg("", R"(width="210mm" height="297mm")"), 595.2756, 841.8898},
      {"box.svg", svg("", R"(viewBox="0 0 40 20")"), 30, 15},
      {"none.svg", svg("", " "), 75, 75},
      // A side given alone is kept; the other follows the viewBox, else is 100 px.
      {"width_only.svg", svg("", R"(width="200")"), 150, 75},
      {"width_box.svg", svg("", R"(width="200" viewBox="0 0 40 20")"), 150, 75},
      {"height_box.svg", svg("", R"(height="50" viewBox="0 0 40 20")"), 75, 37.5},
      {"percent.svg", svg("", R"(width="50%" height="1in")"), 75, 72},
      {"packed.svgz", gzip(svg("")), 150, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pdf::testing::write_bytes(dir / c.name, c.data);
    auto loaded = load_svg(dir / c.name);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    EXPECT_NEAR(loaded->size_pt[0], c.width_pt, 1e-3);
    EXPECT_NEAR(loaded->size_pt[1], c.height_pt, 1e-3);
  }
}

TEST(LoadSvg, RefusalsNameTheirCause) {
  TempDir dir;
  std::filesystem::create_directories(dir / "art");
  std::filesystem::create_directories(dir / "outside");
  pdf::testing::write_bytes(dir / "art" / "logo.png", "png");
  pdf::testing::write_bytes(dir / "outside" / "secret.png", "png");
  std::filesystem::create_symlink(dir / "outside" / "secret.png", dir / "art" / "link.png");
  auto image = [](std::string_view href) {
    return svg(fmt::format(R"(<image xlink:href="{}" width="5" height="5"/>)", href));
  };
  auto text = [](std::string_view attributes) { return svg(fmt::format(R"(<text {} y="20">Hi</text>)", attributes)); };
  struct Case {
    std::string name;
    std::string data;
    std::optional<Kind> refusal;  // none: loads
    std::string detail;
  };
  const std::vector<Case> cases{
      {"data.svg", image("data:image/png;base64,iVBORw0KGgo="), std::nullopt, ""},
      {"beside.svg", image("logo.png"), std::nullopt, ""},
      {"missing.svg", image("gone.png"), Kind::ExternalImage, "gone.png"},
      {"escape.svg", image("../outside/secret.png"), Kind::ExternalImage, "../outside/secret.png"},
      {"absolute.svg", image((dir / "art" / "logo.png").string()), Kind::ExternalImage,
       (dir / "art" / "logo.png").string()},
      {"web.svg", image("https://example.com/logo.png"), Kind::ExternalImage, "https://example.com/logo.png"},
      {"link.svg", image("link.png"), Kind::ExternalImage, "link.png"},
      {"folder.svg", image("."), Kind::ExternalImage, "."},
      {"builtin.svg", text(R"(style="font-family: 'Roboto' !important")"), std::nullopt, ""},
      {"mono.svg", text(R"(font-family="monospace")"), std::nullopt, ""},
      {"serif_then_builtin.svg", text(R"(font-family="serif, Roboto")"), std::nullopt, ""},
      {"arial.svg", text(R"(font-family="Arial, sans-serif")"), Kind::FontFamily, "Arial"},
      {"builtin_after.svg", text(R"(font-family="Arial, Roboto")"), Kind::FontFamily, "Arial"},
      {"inherited.svg", svg(R"(<g style="font-family:Arial"><text y="9">a</text></g>)"), Kind::FontFamily, "Arial"},
      {"group_elsewhere.svg", svg(R"(<g font-family="Arial"/><text y="9">a</text>)"), std::nullopt, ""},
      {"shorthand.svg", text(R"(style="font: 12px Arial")"), std::nullopt, ""},
      {"sheet.svg", svg(R"(<style>text { font-family : Arial; }</style><text y="9">a</text>)"), Kind::FontFamily,
       "Arial"},
      {"sheet_no_text.svg", svg(R"(<style>g { font-family: Arial }</style>)"), std::nullopt, ""},
      // Characters no font of the machine has are named, whatever element holds them.
      {"no_font.svg", svg("<text y=\"9\">a&#x10FFFD;<tspan>b&#x10FFFC;&#x10FFFD;</tspan></text>"),
       Kind::NoFontForCharacters, R"("\u{10fffd}\u{10fffc}" (U+10FFFD, U+10FFFC))"},
      {"many_without_font.svg",
       svg("<text y=\"9\"><![CDATA[\U000F0000\U000F0001\U000F0002\U000F0003\U000F0004\U000F0005\U000F0006"
           "\U000F0007\U000F0008\U000F0009\U000F000A\U000F000B]]></text>"),
       Kind::NoFontForCharacters,
       R"("\u{f0000}\u{f0001}\u{f0002}\u{f0003}\u{f0004}\u{f0005}\u{f0006}\u{f0007}\u{f0008}\u{f0009}" )"
       "(U+F0000, U+F0001, U+F0002, U+F0003, U+F0004, U+F0005, U+F0006, U+F0007, U+F0008, U+F0009), and 2 more"},
      {"title_only.svg", svg("<title>\U0010FFFD</title><text y=\"9\">\u2003a\u200D</text>"), std::nullopt, ""},
      {"zero.svg", svg("", R"(width="0" height="100")"), Kind::NoUsableSize, ""},
      {"negative.svg", svg("", R"(width="-5" height="100")"), Kind::NoUsableSize, ""},
      {"negative_box.svg", svg("", R"(width="200" height="-0mm" viewBox="0 0 4 2")"), Kind::NoUsableSize, ""},
      {"zero_box.svg", svg("", R"(viewBox="0 0 0 20")"), Kind::NoUsableSize, ""},
      {"broken.svg", "<svg", Kind::Parse, ""},
      {"dtd.svg", R"(<?xml version="1.0"?><!DOCTYPE svg SYSTEM "file:///etc/passwd">)" + svg(""), std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / "art" / c.name;
    pdf::testing::write_bytes(path, c.data);
    auto loaded = load_svg(path);
    if (!c.refusal) {
      EXPECT_TRUE(loaded.has_value()) << loaded.error().message();
      continue;
    }
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().kind(), *c.refusal) << loaded.error().message();
    if (!c.detail.empty()) {
      EXPECT_EQ(loaded.error().detail(), c.detail);
    }
  }
  EXPECT_EQ(load_svg(dir / "art" / "missing.svg").error().message(),
            fmt::format("SVG {}: external image \"gone.png\" was not found next to the SVG (inputs are self-contained; "
                        "embed images as data: URIs)",
                        (dir / "art" / "missing.svg").string()));
  EXPECT_EQ(load_svg(dir / "art" / "zero.svg").error().message(),
            fmt::format("SVG {} has no usable size (0 x 0)", (dir / "art" / "zero.svg").string()));
  EXPECT_EQ(load_svg(dir / "nothing.svg").error().kind(), Kind::Read);
  EXPECT_EQ(load_svg(dir / "art" / "no_font.svg").error().message(),
            fmt::format("SVG {}: no font of this machine has a glyph for \"\\u{{10fffd}}\\u{{10fffc}}\" (U+10FFFD, "
                        "U+10FFFC); install a font that has them",
                        (dir / "art" / "no_font.svg").string()));
}

TEST(LoadSvg, ACopyResolvesImagesBesideItsOriginAndNamesIt) {
  TempDir dir;
  std::filesystem::create_directories(dir / "user");
  std::filesystem::create_directories(dir / "cache");
  pdf::testing::write_bytes(dir / "user" / "logo.png", "png");
  const std::string drawing = svg(R"(<image href="logo.png" width="5" height="5"/>)");
  pdf::testing::write_bytes(dir / "user" / "card.svg", drawing);
  pdf::testing::write_bytes(dir / "cache" / ".stage.1.svg", drawing);
  const auto origin = dir / "user" / "card.svg";

  auto copy = load_svg(dir / "cache" / ".stage.1.svg", origin);
  ASSERT_TRUE(copy.has_value()) << copy.error().message();
  EXPECT_EQ(copy->path, origin);
  EXPECT_EQ(load_svg(dir / "cache" / ".stage.1.svg").error().kind(), Kind::ExternalImage);

  std::filesystem::remove(dir / "user" / "logo.png");
  const std::string message = load_svg(dir / "cache" / ".stage.1.svg", origin).error().message();
  EXPECT_NE(message.find(origin.string()), std::string::npos) << message;
  EXPECT_EQ(message.find(".stage"), std::string::npos) << message;
}

TEST(LoadSvg, AnEntityBombIsRefusedQuickly) {
  TempDir dir;
  std::string entities = R"(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a0 "lollollollollollollollollollol">)";
  for (int i = 1; i < 10; ++i)
    entities += fmt::format(R"(<!ENTITY a{} "&a{};&a{};&a{};&a{};&a{};&a{};&a{};&a{};&a{};&a{};">)", i, i - 1, i - 1,
                            i - 1, i - 1, i - 1, i - 1, i - 1, i - 1, i - 1, i - 1);
  entities += "]>";
  pdf::testing::write_bytes(dir / "bomb.svg", entities + svg("<text y=\"9\">&a9;</text>"));
  const auto start = std::chrono::steady_clock::now();
  auto loaded = load_svg(dir / "bomb.svg");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(loaded.has_value());
}

TEST(LoadSvg, FindsGradientsThatSpreadBeyondPad) {
  TempDir dir;
  struct Case {
    std::string body;
    std::string_view spread;
  };
  const std::vector<Case> cases{
      {R"~(<linearGradient id="g" spreadMethod="reflect"/><rect width="9" height="9" fill="url(#g)"/>)~", "reflect"},
      {R"~(<radialGradient id="r" spreadMethod="repeat"/><linearGradient id="c" xlink:href="#r"/>)~"
       R"~(<mask id="m"><rect width="9" height="9" style="fill:url(#c)"/></mask><rect width="9" height="9" mask="url(#m)"/>)~",
       "repeat"},
      {R"~(<linearGradient id="p" spreadMethod="pad"/><rect width="9" height="9" fill="url(#p)"/>)~", ""},
      {R"~(<linearGradient id="unused" spreadMethod="reflect"/>)~", ""},
      // Only paints count, however they are written, not text that looks like one.
      {R"~(<linearGradient id="q" spreadMethod="reflect"/><rect width="9" height="9" stroke="url( '#q' )"/>)~",
       "reflect"},
      {R"~(<style>rect { fill : url(#s) }</style><linearGradient id="s" spreadMethod="repeat"/><rect/>)~", "repeat"},
      {R"~(<linearGradient id="t" spreadMethod="reflect"/><text y="9">fill="url(#t)"</text><!-- url(#t) -->)~", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    pdf::testing::write_bytes(dir / "g.svg", svg(c.body));
    auto loaded = load_svg(dir / "g.svg");
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    EXPECT_EQ(find_unsupported_spread(*loaded), c.spread);
  }
}

}  // namespace
}  // namespace folv::sheet

namespace folv::sheet {
namespace {

TEST(LoadSvg, NamesTheFeaturesTheRendererDrawsOtherwise) {
  struct Case {
    std::string body;
    std::vector<std::string> features;
  };
  const std::vector<Case> cases{
      {R"~(<rect width="10" height="10"/>)~", {}},
      {R"~(<rect id="a2ch" width="10" height="10" fill="url(#a2ch)"/>)~", {}},
      {R"~(<rect width="10" height="10" transform-origin="5 5" transform="rotate(45)"/>)~", {"transform-origin"}},
      {R"~(<rect width="50vw" height="1rem"/>)~", {"the CSS units vw, vh, vmin, vmax, rem, ch or Q"}},
      {R"~(<style>rect { width: 3Q; transform-origin: center }</style><rect/>)~",
       {"transform-origin", "the CSS units vw, vh, vmin, vmax, rem, ch or Q"}},
      {R"~(<clipPath id="c" clip-path="url(#d)"/><rect style="clip-path: circle(5px)"/>)~",
       {"a clip-path on a clipPath", "a CSS shape (circle(), inset(), …) as clip-path"}},
      {R"~(<linearGradient id="g"/><linearGradient id="h" xlink:href="#g"/><use href="#r" width="5"/>)~",
       {"gradient attributes inherited through href", "width or height on a use element"}},
      {R"~(<svg clip="rect(0 5 5 0)"/><rect fill="context-fill"/>)~",
       {"context-fill or context-stroke", "the CSS clip property"}},
      {R"~(<pattern viewBox="0 0 1 1"/><image href="data:image/svg+xml;base64,AA=="/>)~",
       {"a viewBox on a pattern", "an SVG drawing placed as an image that is not drawn inline"}},
      // Zero-length subpaths under square caps, the caps inherited or set in a style; others not.
      {R"~(<g stroke-linecap="square"><path d="M10 10 L10 10" stroke="#000"/></g>)~",
       {"zero-length subpaths with square caps"}},
      {R"~(<path d="M1 1 h5 m2 2 c0 0 0 0 0 0" style="stroke-linecap: square"/>)~",
       {"zero-length subpaths with square caps"}},
      {R"~(<path d="M10,10z" stroke-linecap="square"/><line x1="3" x2="3" stroke-linecap="round"/>)~",
       {"zero-length subpaths with square caps"}},
      {R"~(<line x1="3" y1="4" x2="3" y2="4" stroke-linecap="square"/>)~", {"zero-length subpaths with square caps"}},
      {R"~(<path d="M10 10 L10 10 L20 20 M5 5" stroke-linecap="square"/><path d="M1 1 L1 1"/>)~", {}},
      // A style sheet's square caps, whichever elements its rules reach, with a zero-length
      // subpath anywhere.
      {R"~(<style>.dots { stroke-linecap : square; }</style><path class="dots" d="M4 4 L4 4" stroke="#000"/>)~",
       {"zero-length subpaths with square caps"}},
      {R"~(<style>path { stroke-linecap: square }</style><path d="M4 4 L9 9"/>)~", {}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    pdf::testing::write_bytes(dir / "f.svg", svg(c.body));
    auto loaded = load_svg(dir / "f.svg");
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    EXPECT_EQ(loaded->drawn_otherwise, c.features);
  }
}

// An SVG drawing placed as an image is drawn inline where that draws the same; one left
// as an image keeps its warning.
TEST(LoadSvg, DrawingsPlacedAsImagesAreInlinedWhereTheyDrawTheSame) {
  const auto image = [](std::string_view attributes, std::string_view drawing) {
    return fmt::format(R"~(<image width="20" height="20" {} href="data:image/svg+xml,{}"/>)~", attributes, drawing);
  };
  const auto drawing = [](std::string_view attributes, std::string_view content) {
    return fmt::format("%3Csvg xmlns='http://www.w3.org/2000/svg' {}%3E{}%3C/svg%3E", attributes, content);
  };
  constexpr std::string_view kDisc =
      "%3Csvg xmlns='http://www.w3.org/2000/svg' width='10' height='10'%3E%3Ccircle id='c' r='4'/%3E"
      "%3Cuse href='%23c'/%3E%3C/svg%3E";
  constexpr std::string_view kWarning = "an SVG drawing placed as an image that is not drawn inline";
  TempDir dir;
  pdf::testing::write_bytes(dir / "disc.svg", R"~(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4">)~"
                                              R"~(<circle cx="2" cy="2" r="2"/></svg>)~");
  // A drawing of a little over 1 MiB, placed 70 times: more than the 64 MiB written inline.
  pdf::testing::write_bytes(dir / "large.svg",
                            R"~(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><!--)~" +
                                std::string(std::size_t{1} << 20, ' ') + "--><rect width=\"4\" height=\"4\"/></svg>");
  std::string many;
  for (int i = 0; i < 70; ++i) many += R"(<image width="4" height="4" href="large.svg"/>)";
  struct Case {
    std::string name;
    std::string body;
    bool inlined;
  };
  const std::vector<Case> cases{
      {"percent-encoded", image("", kDisc), true},
      {"a drawing in a file beside it", R"(<image width="20" height="20" href="disc.svg"/>)", true},
      {"a file placed past the bytes written inline", many, false},
      {"with a transform, an opacity and an id", image(R"~(id="c" transform="scale(2)" opacity="0.5")~", kDisc), true},
      {"base64",
       R"(<image width="20" height="20" href="data:image/svg+xml;base64,PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciIHdpZHRoPSIxMCIgaGVpZ2h0PSIxMCIvPg=="/>)",
       true},
      {"nested twice", image("", "%3Csvg xmlns='http://www.w3.org/2000/svg' width='20' height='20'%3E%3Cimage width='5' "
                                 "height='5' href='data:image/svg+xml,%253Csvg xmlns=%2522http://www.w3.org/2000/svg%2522 width=%252210%2522 "
                                 "height=%252210%2522/%253E'"
                                 "/%3E%3C/svg%3E"),
       true},
      {"a style sheet in the document", "<style>circle { fill: red }</style>" + image("", kDisc), false},
      {"a style sheet in the drawing", image("", drawing("width='10' height='10'", "%3Cstyle/%3E")), false},
      {"text in the drawing", image("", drawing("width='10' height='10'", "%3Ctext%3Ea%3C/text%3E")), false},
      {"a size in millimetres", image("", drawing("width='10mm' height='10mm'", "")), false},
      {"no size", image("", drawing("viewBox='0 0 10 10'", "")), false},
      {"a viewBox of its proportions", image("", drawing("width='10' height='5' viewBox='0 0 2 1'", "")), true},
      {"a viewBox of other proportions", image("", drawing("width='10' height='5' viewBox='0 0 1 1'", "")), false},
      {"a use of a file", image("", drawing("width='10' height='10'", "%3Cuse href='a.svg%23b'/%3E")), false},
      {"a paint of a file", image("", drawing("width='10' height='10'", "%3Crect fill='url(a.svg%23b)'/%3E")),
       false},
      {"no SVG namespace", image("", "%3Csvg width='10' height='10'/%3E"), false},
      {"a clip path on the image", image(R"~(clip-path="url(#k)")~", kDisc), false},
      {"inside a clip path", "<clipPath id=\"k\">" + image("", kDisc) + "</clipPath>", false},
      {"not a drawing", image("", "AA=="), false},
      {"malformed", image("", "%3Csvg"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pdf::testing::write_bytes(dir / "f.svg", svg(c.body));
    auto loaded = load_svg(dir / "f.svg");
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    const bool warned = std::ranges::find(loaded->drawn_otherwise, kWarning) != loaded->drawn_otherwise.end();
    EXPECT_EQ(warned, !c.inlined);
  }
}

}  // namespace
}  // namespace folv::sheet
