/*
 * Tests rasterize_overlay_text by drawing into a small in-memory picture and looking at which
 * pixels changed. They cover refusals, texts without ink, colour and blending, alignment, clipping
 * and line feeds. Positions are given in points but checked in pixels, so the expected rows and
 * columns follow from kDpi.
 */
#include "folv/render/overlay_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace folv::render {
namespace {

// Two pixels per point: the 200 x 100 picture spans 100 x 50 pt, and a text at 5 pt starts at
// pixel 10.
constexpr std::uint32_t kDpi = 144;
constexpr std::array<std::uint8_t, 4> kBlack{0, 0, 0, 255};

// A white, opaque picture.
struct Picture {
  std::uint32_t width = 200;
  std::uint32_t height = 100;
  // 80000 bytes, spelled out apart from width and height; all three must change together.
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(std::size_t{200} * 100 * 4, 255);

  std::expected<void, RenderError> draw(const std::vector<OverlayText>& texts, std::uint32_t dpi = kDpi) {
    return rasterize_overlay_text(pixels, width, height, dpi, texts);
  }
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return pixels.data() + (y * width + x) * 4; }
  // Looks at red alone, so it needs a white background and a text colour whose red is below 255.
  bool inked(std::uint32_t x, std::uint32_t y) const { return at(x, y)[0] != 255; }
  bool blank() const {
    return std::ranges::all_of(pixels, [](std::uint8_t b) { return b == 255; });
  }

  // The first and last column holding ink, if any.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> inked_columns() const {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> range;
    for (std::uint32_t x = 0; x < width; ++x) {
      // One inked pixel settles a column, hence the break. Columns run left to right, so the first
      // hit fixes the start and each later one moves the end.
      for (std::uint32_t y = 0; y < height; ++y) {
        if (!inked(x, y)) continue;
        if (!range) range.emplace(x, x);
        range->second = x;
        break;
      }
    }
    return range;
  }
};

// The zero-width box is narrower than any visible text, so such a text starts at x_pt whatever its
// alignment.
OverlayText text(std::string value, float x_pt = 5, float y_pt = 5, float size_pt = 20) {
  return {.text = std::move(value), .x_pt = x_pt, .y_pt = y_pt, .width_pt = 0, .size_pt = size_pt, .rgba = kBlack};
}

// Several lists put a drawable "ok" before the bad text. The picture must still be blank, which
// shows that the whole list is checked before the first text is drawn.
TEST(OverlayText, RefusalsComeBeforeAnyDrawing) {
  struct Case {
    std::vector<OverlayText> texts;
    std::uint32_t dpi;
    std::string message;
  };
  const std::vector<Case> cases{
      {{text("ok"), text("A\xE4\xB8\x80")}, kDpi, "overlay font has no glyph for U+4E00 '\xE4\xB8\x80'"},
      {{text("ok"), text("\xF0\x9F\x98\x80")}, kDpi, "overlay font has no glyph for U+1F600 '\xF0\x9F\x98\x80'"},
      {{text("ok"), text("big", 5, 5, 1e6f)},
       kDpi,
       "overlay text size 1000000 must be finite, positive and at most 10000 pt"},
      {{text("nan", 5, 5, std::nanf(""))}, kDpi, "overlay text size NaN must be finite, positive and at most 10000 pt"},
      {{text("ok")}, 1201, "overlay resolution 1201 dpi is above 1200"},
      // No glyph is needed at resolution 0, but the check still applies.
      {{text("\xE4\xB8\x80")}, 0, "overlay font has no glyph for U+4E00 '\xE4\xB8\x80'"},
  };
  for (const Case& c : cases) {
    Picture picture;
    auto drawn = picture.draw(c.texts, c.dpi);
    ASSERT_FALSE(drawn) << c.message;
    EXPECT_EQ(drawn.error().kind(), RenderError::Kind::Other);
    EXPECT_EQ(drawn.error().message(), c.message);
    EXPECT_TRUE(picture.blank()) << c.message;
  }

  Picture short_buffer;
  // One byte short of 200 × 100 × 4 = 80000.
  short_buffer.pixels.pop_back();
  auto drawn = short_buffer.draw({text("x")});
  ASSERT_FALSE(drawn);
  EXPECT_EQ(drawn.error().message(), "overlay bitmap has 79999 bytes, 200x100 RGBA needs 80000");
  EXPECT_TRUE(std::ranges::all_of(short_buffer.pixels, [](std::uint8_t b) { return b == 255; }));
}

// Having nothing to draw is a success, not an error. The lists cover no texts, an empty one,
// spaces, zero alpha, and positions far right of and above the picture; 5 pt down from -200 pt
// would still be hundreds of pixels off.
TEST(OverlayText, DrawsNothingForWhatHasNoInk) {
  OverlayText transparent = text("Hello");
  transparent.rgba[3] = 0;
  const std::vector<std::vector<OverlayText>> lists{
      {}, {text("")}, {text("   ")}, {transparent}, {text("Far off", 1e30f, 5)}, {text("Above", 5, -200)}};
  for (const auto& list : lists) {
    Picture picture;
    ASSERT_TRUE(picture.draw(list));
    EXPECT_TRUE(picture.blank());
  }
  Picture at_zero_dpi;
  ASSERT_TRUE(at_zero_dpi.draw({text("Hello")}, 0));
  EXPECT_TRUE(at_zero_dpi.blank());
}

TEST(OverlayText, FillsCoveredPixelsWithTheColourAndBlendsTheEdges) {
  // At two pixels per point the box starts at row 20 and the size is 80 pixels, so row 60 falls
  // well inside the letter.
  OverlayText stem = text("I", 10, 10, 40);
  stem.rgba = {200, 100, 50, 255};
  Picture over_white;
  ASSERT_TRUE(over_white.draw({stem}));
  const auto columns = over_white.inked_columns();
  ASSERT_TRUE(columns);
  // "I" is a single stem, so the middle of its inked columns lies inside it, away from the blended
  // edges.
  const std::uint32_t mid_x = (columns->first + columns->second) / 2;
  // Nothing above the box's top.
  for (std::uint32_t y = 0; y < 20; ++y) EXPECT_FALSE(over_white.inked(mid_x, y)) << y;

  // The stem's middle is fully covered: the colour exactly, fully opaque, also over a
  // transparent picture.
  Picture transparent;
  // Zeroes alpha as well, so the 255 expected below has to come from the drawing.
  std::fill(transparent.pixels.begin(), transparent.pixels.end(), 0);
  ASSERT_TRUE(transparent.draw({stem}));
  const std::uint8_t* middle = transparent.at(mid_x, 60);
  EXPECT_EQ((std::array{middle[0], middle[1], middle[2], middle[3]}), (std::array<std::uint8_t, 4>{200, 100, 50, 255}));

  // Half opacity over white: the half-way colour, alpha staying 255.
  Picture half;
  stem.rgba = {0, 0, 0, 128};
  ASSERT_TRUE(half.draw({stem}));
  const std::uint8_t* blended = half.at(mid_x, 60);
  EXPECT_NEAR(blended[0], 127, 1);  // 255 × (1 − 128/255)
  EXPECT_EQ(blended[3], 255);
}

// Compares first inked columns rather than fixed positions, so the font's exact glyph widths do
// not matter.
TEST(OverlayText, AlignsWithinTheBoxUnlessTheTextIsWider) {
  auto left_edge = [](float width_pt, float align) {
    Picture picture;
    OverlayText t = text("Ab", 10, 10);
    t.width_pt = width_pt;
    t.align = align;
    EXPECT_TRUE(picture.draw({t}));
    auto columns = picture.inked_columns();
    EXPECT_TRUE(columns);
    return columns ? static_cast<int>(columns->first) : -1;
  };
  const int left = left_edge(80, 0);
  const int centred = left_edge(80, 0.5f);
  const int right = left_edge(80, 1);
  // The 80 pt box is 160 pixels wide. Right alignment shifts the text by all the spare width and
  // centring by half of it, give or take a pixel for rounding.
  EXPECT_GT(right, left + 40);
  EXPECT_NEAR(centred - left, (right - left) / 2.0, 1.0);
  // A box narrower than the text: every alignment starts at the box's left edge.
  EXPECT_EQ(left_edge(2, 1), left);
}

TEST(OverlayText, ClipsATextPartlyOffThePicture) {
  Picture picture;
  // Starts left of the picture and runs past its right and bottom edges.
  ASSERT_TRUE(picture.draw({text("WWWWWWWWWWWWWWWWWW", -15, 30, 40)}));
  const auto columns = picture.inked_columns();
  ASSERT_TRUE(columns);
  EXPECT_EQ(columns->first, 0u);
  EXPECT_EQ(columns->second, picture.width - 1);
  bool bottom_row_inked = false;
  // Gathers over the whole row, since the gaps between strokes leave some of its pixels blank.
  for (std::uint32_t x = 0; x < picture.width; ++x) bottom_row_inked |= picture.inked(x, picture.height - 1);
  EXPECT_TRUE(bottom_row_inked);
}

// The space version is the reference: if the feed were drawn as blank, the two pictures would be
// equal.
TEST(OverlayText, DrawsALineFeedAsTheMissingGlyphOnTheSameLine) {
  Picture with_feed;
  Picture without;
  ASSERT_TRUE(with_feed.draw({text("A\nB", 5, 5)}));
  ASSERT_TRUE(without.draw({text("A B", 5, 5)}));
  EXPECT_NE(with_feed.pixels, without.pixels);  // the missing-glyph box stands where the space is blank
  // Both lines are one: nothing below the first line's box.
  for (std::uint32_t y = 60; y < with_feed.height; ++y) {
    for (std::uint32_t x = 0; x < with_feed.width; ++x) ASSERT_FALSE(with_feed.inked(x, y)) << x << "," << y;
  }
}

}  // namespace
}  // namespace folv::render
