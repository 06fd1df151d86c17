/*
 * Pins the PDF operators that mark items turn into, character for character, and the messages for
 * items that are refused. Two helpers run a single item through draw_marks and reduce the result
 * to a string, so most cases are plain string comparisons. The glyph ids a text uses go into a
 * GlyphSet owned by the caller, and the text and layer tests check what is added to it. The last
 * test goes through append_marks, which draws a whole side and must leave that set alone when it
 * fails.
 */
#include "folv/sheet/marks/mark_drawing.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>

namespace folv::sheet {
namespace {

namespace item = plan::mark_item;
using plan::MarkLayerKind;
using Black = core::mark_color::CmykBlack;
using Registration = core::mark_color::Registration;

// A failed draw comes back as text starting with "error: ", so it shows up as a readable mismatch
// against the expected operators.
std::string drawn(const plan::MarkItem& mark, bool rgb = false) {
  GlyphSet glyphs;
  auto layer = draw_marks({MarkLayerKind::Manual, {mark}}, rgb, glyphs);
  if (!layer) return "error: " + layer.error().message();
  return layer->content;
}

// Success comes back as "drawn", which matches none of the expected messages, so an item accepted
// by mistake fails the comparison.
std::string error_of(const plan::MarkItem& mark) {
  GlyphSet glyphs;
  auto layer = draw_marks({MarkLayerKind::Slug, {mark}}, false, glyphs);
  return layer ? "drawn" : layer.error().message();
}

TEST(MarkDrawing, LineGolden) {
  // The outer q/Q pair belongs to the layer and the inner one to the item, so the colour, width
  // and dash of one mark do not carry over to the next.
  item::Line line{0, 0, 10, 20, 0.25, Black{}, std::nullopt};
  EXPECT_EQ(drawn(line), "q\nq\n0 0 0 1 K\n0.2500 w\n0.0000 0.0000 m 10.0000 20.0000 l S\nQ\nQ\n");
  EXPECT_EQ(drawn(line, true), "q\nq\n0 0 0 RG\n0.2500 w\n0.0000 0.0000 m 10.0000 20.0000 l S\nQ\nQ\n");
  // Registration is full ink on all four CMYK channels, but plain black in RGB.
  line.color = Registration{};
  line.dash = std::array{3.0, 1.5};
  EXPECT_EQ(drawn(line), "q\nq\n1 1 1 1 K\n0.2500 w\n[3.0000 1.5000] 0 d\n0.0000 0.0000 m 10.0000 20.0000 l S\nQ\nQ\n");
  EXPECT_EQ(drawn(line, true),
            "q\nq\n0 0 0 RG\n0.2500 w\n[3.0000 1.5000] 0 d\n0.0000 0.0000 m 10.0000 20.0000 l S\nQ\nQ\n");
}

// The path starts at the rightmost point, 50 + 10 = 60, and runs counterclockwise in four curves.
// The control points lie h from the ends of each quarter: 60 + 5.5228 = 65.5228 and 50 + 5.5228 =
// 55.5228.
TEST(MarkDrawing, CircleGolden) {
  // h = r × 0.5522847498 = 5.522847498 for r = 10.
  EXPECT_EQ(drawn(item::Circle{50, 60, 10, 0.5, Registration{}}),
            "q\nq\n1 1 1 1 K\n0.5000 w\n60.0000 60.0000 m\n"
            "60.0000 65.5228 55.5228 70.0000 50.0000 70.0000 c\n"
            "44.4772 70.0000 40.0000 65.5228 40.0000 60.0000 c\n"
            "40.0000 54.4772 44.4772 50.0000 50.0000 50.0000 c\n"
            "55.5228 50.0000 60.0000 54.4772 60.0000 60.0000 c\n"
            "S\nQ\nQ\n");
}

// In RGB each channel is (1 - ink) × (1 - black): for {0.5, 0, 1, 0.5} that gives 0.5 × 0.5 =
// 0.25, 1 × 0.5 = 0.5 and 0. CMYK values pass through unchanged.
TEST(MarkDrawing, PatchGolden) {
  struct Case {
    std::array<double, 4> cmyk;
    bool rgb;
    const char* fill;
  };
  const Case cases[] = {
      {{0, 0, 0, 1}, true, "0.0000 0.0000 0.0000 rg"},
      {{0.2, 0, 0, 0}, true, "0.8000 1.0000 1.0000 rg"},
      {{0.5, 0, 1, 0.5}, true, "0.2500 0.5000 0.0000 rg"},
      {{0.2, 0, 0.25, 1}, false, "0.2000 0.0000 0.2500 1.0000 k"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drawn(item::Patch{{1, 2, 14.17, 14.17}, c.cmyk}, c.rgb),
              fmt::format("q\nq\n{}\n1.0000 2.0000 14.1700 14.1700 re f\nQ\nQ\n", c.fill));
  }
}

TEST(MarkDrawing, TextGolden) {
  auto face = bundled_font_face();
  ASSERT_TRUE(face.has_value()) << face.error().message();
  auto ids = glyph_ids_for_text(**face, "Ab").value();
  // A glyph id is written as four hex digits, two bytes per glyph, so the expected string is built
  // from the bundled font's own ids.
  const std::string hex = fmt::format("{:04X}{:04X}", ids[0], ids[1]);

  struct Case {
    double rotation;
    const char* matrix;
  };
  for (Case c : {Case{0, "1 0 0 1"}, Case{90, "0 1 -1 0"}, Case{-90, "0 -1 1 0"}}) {
    // The set starts with an unrelated id to show that drawing adds to what the caller has
    // gathered and does not replace it.
    GlyphSet glyphs{7};
    auto layer = draw_marks({MarkLayerKind::Slug, {item::Text{20, 4, "Ab", 6, Black{}, c.rotation}}}, false, glyphs);
    ASSERT_TRUE(layer.has_value()) << layer.error().message();
    EXPECT_EQ(
        layer->content,
        fmt::format("q\nq\n0 0 0 1 k\nBT\n/MF1 6.0000 Tf\n{} 20.0000 4.0000 Tm\n<{}> Tj\nET\nQ\nQ\n", c.matrix, hex));
    EXPECT_EQ(layer->name, "Slug");
    EXPECT_EQ(glyphs, (GlyphSet{7, ids[0], ids[1]}));
  }
  // An empty text draws nothing and never asks for the font.
  EXPECT_EQ(drawn(item::Text{20, 4, "", 6, core::mark_color::Spot{}, 0}), "q\nQ\n");
  EXPECT_EQ(drawn(item::Text{20, 4, "Ab", 6, Registration{}, 0}, true),
            fmt::format("q\nq\n0 0 0 rg\nBT\n/MF1 6.0000 Tf\n1 0 0 1 20.0000 4.0000 Tm\n<{}> Tj\nET\nQ\nQ\n", hex));
}

TEST(MarkDrawing, Refusals) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const core::MarkColor spot = core::mark_color::Spot{};
  struct Case {
    plan::MarkItem mark;
    std::string message;
  };
  // Several items carry two faults to pin which one is reported. A non-finite coordinate comes
  // before the spot colour, but the spot colour comes before a non-finite dash; for text, both the
  // rotation and a missing glyph come before the colour.
  const Case cases[] = {
      {item::Line{kNaN, 0, 1, 1, 1, spot, std::nullopt}, "mark layout contains a non-finite number"},
      {item::Line{0, 0, 1, 1, 1, spot, std::array{kNaN, 1.0}}, "spot colours cannot be drawn in marks"},
      {item::Line{0, 0, 1, 1, 1, Black{}, std::array{kInf, 1.0}}, "mark layout contains a non-finite number"},
      {item::Circle{0, 0, kInf, 1, Black{}}, "mark layout contains a non-finite number"},
      {item::Circle{0, 0, 1, 1, spot}, "spot colours cannot be drawn in marks"},
      {item::Patch{{0, 0, 1, 1}, {0, kNaN, 0, 0}}, "mark layout contains a non-finite number"},
      {item::Text{0, 0, "a", 6, spot, 45}, "mark text rotation 45 is not 0, 90 or -90"},
      {item::Text{0, 0, "a", 6, spot, 180.5}, "mark text rotation 180.5 is not 0, 90 or -90"},
      {item::Text{0, kInf, "a", 6, Black{}, 0}, "mark layout contains a non-finite number"},
      {item::Text{0, 0, "a\u4E2D", 6, spot, 0},
       "mark text cannot be drawn: " + FontError(FontError::NoGlyph{U'\u4E2D'}).message()},
      {item::Text{0, 0, "a", 6, spot, 0}, "spot colours cannot be drawn in marks"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.mark), c.message);
}

TEST(MarkDrawing, SideLayersNamedInOrder) {
  plan::SheetMarks marks{{{MarkLayerKind::CutLines, {item::Line{0, 0, 1, 1, 1, Black{}, std::nullopt}}},
                          {MarkLayerKind::CutCorners, {}},
                          {MarkLayerKind::Fold, {}},
                          {MarkLayerKind::Registration, {}},
                          {MarkLayerKind::ColorBars, {}},
                          {MarkLayerKind::Slug, {item::Text{0, 0, "a", 6, Black{}, 0}}},
                          {MarkLayerKind::Manual, {}}}};
  // Both cut layers share one name, and layers without items still come out, so the result matches
  // the side's layers one to one.
  GlyphSet glyphs;
  auto layers = append_marks(marks, false, glyphs);
  ASSERT_TRUE(layers.has_value());
  std::vector<std::string> names;
  for (const DrawnLayer& layer : *layers) names.push_back(layer.name.value_or("-"));
  EXPECT_THAT(names, ::testing::ElementsAre("Cut Marks", "Cut Marks", "Fold Marks", "Registration", "Colour Bars",
                                            "Slug", "Manual Marks"));
  EXPECT_EQ(glyphs.size(), 1u);
  EXPECT_THAT(append_marks({}, false, glyphs).value(), ::testing::IsEmpty());

  // A failing item in the last layer returns nothing and adds no glyph.
  marks.layers.back().items.push_back(item::Circle{0, 0, 1, 1, core::mark_color::Spot{}});
  // The slug's "a" is drawn before the failing layer, so its glyph would turn up here if ids were
  // added layer by layer and not after the whole side succeeds.
  GlyphSet untouched;
  auto failed = append_marks(marks, false, untouched);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), MarkDrawError(MarkDrawError::SpotColour{}));
  EXPECT_THAT(untouched, ::testing::IsEmpty());
  // The callable from mark_drawing() takes the same arguments but reports the error as its message
  // text, not as a MarkDrawError.
  EXPECT_EQ(mark_drawing()(marks, false, untouched).error(), "spot colours cannot be drawn in marks");
}

}  // namespace
}  // namespace folv::sheet
