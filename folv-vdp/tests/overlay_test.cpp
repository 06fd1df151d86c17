#include "folv/vdp/overlay.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "folv/core/text.hpp"
#include "folv/core/text_shortest.hpp"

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

TEST(Overlay, TextRefusalsLeaveTheGlyphsAlone) {
  auto huge = text("Hi");
  huge.font.size_pt = 10'001;
  auto missing = text("H\u4E00");
  for (const auto& [field, message] :
       {std::pair{huge, "overlay text size 10001 must be finite, positive and at most 10000 pt"},
        std::pair{missing,
                  "overlay text cannot be drawn: character '\u4E00' (U+4E00) has no glyph in the bundled font"}}) {
    sheet::GlyphSet glyphs;
    auto fragment = render_overlays(field, false, glyphs);
    ASSERT_FALSE(fragment);
    EXPECT_EQ(fragment.error().message(), message);
    EXPECT_TRUE(glyphs.empty());
  }
}

// A 2 x 2 matrix with its top-left cell dark.
merged_field::Barcode corner_barcode(core::Rect box) {
  return merged_field::Barcode{
      .cells = BarcodeMatrix{2, 2, {true, false, false, false}}, .cell_index = std::nullopt, .rect_pt = box};
}

TEST(Overlay, BarcodeAsBlackRectanglesOverAWhiteBox) {
  // The matrix stretched over the box: its dark top-left cell is the box's top-left quarter.
  EXPECT_EQ(render(corner_barcode({10, 20, 72, 36})),
            "q\n0.0000 0.0000 0.0000 0.0000 k\n10.0000 20.0000 72.0000 36.0000 re\nf\n"
            "0.0000 0.0000 0.0000 1.0000 k\n10.0000 38.0000 36.0000 18.0000 re\nf\nQ\n");
  EXPECT_EQ(render(corner_barcode({0, 0, 10, 10}), true),
            "q\n1.0000 1.0000 1.0000 rg\n0.0000 0.0000 10.0000 10.0000 re\nf\n"
            "0.0000 0.0000 0.0000 rg\n0.0000 5.0000 5.0000 5.0000 re\nf\nQ\n");
}

}  // namespace
}  // namespace folv::vdp
