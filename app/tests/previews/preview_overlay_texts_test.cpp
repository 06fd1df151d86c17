/*
 * Checks how the text fields of a merged record become the texts drawn over a preview: place,
 * size, alignment, and a colour turned from CMYK percentages into RGBA bytes. Fields that are not
 * text drop out and the rest keep their order. One colour out of range refuses the whole record,
 * with an error that quotes all four channels.
 */
#include "folvane/previews/preview_overlay_texts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace folvane {
namespace {

namespace core = folv::core;
namespace vdp = folv::vdp;

// The numbers 12.5, 40.25 and 9.5 are exact in binary, so the tests can compare the converted
// floats for equality.
vdp::merged_field::Text merged_text(std::string text, std::array<double, 4> cmyk,
                                    core::HorizontalAlign align = core::HorizontalAlign::Left) {
  return {.text = std::move(text),
          .cell_index = std::nullopt,
          .rect_pt = {12.5, 40.25, 100, 20},
          .font = {.family = "Any", .size_pt = 9.5, .weight = 700, .italic = true, .color_cmyk = cmyk},
          .rotation_deg = 90,
          .align = {align, core::VerticalAlign::Bottom},
          .rotate_with_cell = true};
}

TEST(PreviewOverlayTexts, TakesTheBoxCornerAsThePicturesTopLeftAndConvertsColoursWithoutAProfile) {
  vdp::MergedRecord merged{
      merged_text("white", {0, 0, 0, 0}),
      vdp::merged_field::Barcode{.cells = {}, .cell_index = 0, .rect_pt = {1, 2, 3, 4}},
      merged_text("cyan", {100, 0, 0, 0}, core::HorizontalAlign::Center),
      merged_text("", {0, 0, 0, 50}, core::HorizontalAlign::Right),
      merged_text("half", {50, 25, 0, 0}),
  };
  auto texts = overlay_texts_for_preview(std::move(merged));
  ASSERT_TRUE(texts) << texts.error();
  ASSERT_EQ(texts->size(), 4u);  // the barcode is dropped, the empty text kept
  const auto& first = (*texts)[0];
  EXPECT_EQ(first.text, "white");
  EXPECT_EQ(first.x_pt, 12.5f);  // rect x and y straight to the top-left coordinates
  EXPECT_EQ(first.y_pt, 40.25f);
  EXPECT_EQ(first.width_pt, 100.0f);
  EXPECT_EQ(first.size_pt, 9.5f);
  struct Expected {
    std::array<std::uint8_t, 4> rgba;
    float align;
  };
  // A channel is 255 × (1 - ink) × (1 - black), rounded: 50 % black gives 127.5 and so 128, and 25
  // % magenta gives 191.25 and so 191. Left, centre and right become 0, 0.5 and 1.
  const std::vector<Expected> expected{{{255, 255, 255, 255}, 0.0f},
                                       {{0, 255, 255, 255}, 0.5f},
                                       {{128, 128, 128, 255}, 1.0f},
                                       {{128, 191, 255, 255}, 0}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*texts)[i].rgba, expected[i].rgba) << i;
    EXPECT_EQ((*texts)[i].align, expected[i].align) << i;
  }

  // A box beyond the float range becomes an infinite one, not undefined.
  vdp::MergedRecord far{merged_text("far", {0, 0, 0, 0})};
  // 1e300 is a finite double, far above the largest float of about 3.4e38, so the infinity can
  // only come from the narrowing.
  std::get<vdp::merged_field::Text>(far[0]).rect_pt.x = 1e300;
  EXPECT_TRUE(std::isinf(overlay_texts_for_preview(std::move(far))->front().x_pt));
}

TEST(PreviewOverlayTexts, RefusesTheFirstColourOutsideZeroToHundred) {
  // Both ends of the range are allowed.
  EXPECT_TRUE(overlay_texts_for_preview({merged_text("edge", {100.0, 0, 0, 100.0})}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // One channel over, one barely over, one negative, and one set that is not finite. The message
  // writes whole numbers with ".0", and NaN and inf in the spelling given here.
  const std::vector<std::pair<std::array<double, 4>, std::string>> refused{
      {{0, 0, 0, 120}, "[0.0, 0.0, 0.0, 120.0]"},
      {{100.0001, 0, 0, 0}, "[100.0001, 0.0, 0.0, 0.0]"},
      {{0, -1, 0, 0}, "[0.0, -1.0, 0.0, 0.0]"},
      {{nan, 0, inf, 0}, "[NaN, 0.0, inf, 0.0]"},
  };
  for (const auto& [cmyk, values] : refused) {
    // The good text in front shows that a valid start does not save the record, and that the
    // message names the bad colour.
    auto texts = overlay_texts_for_preview({merged_text("ok", {0, 0, 0, 0}), merged_text("bad", cmyk)});
    ASSERT_FALSE(texts) << values;
    EXPECT_EQ(texts.error(),
              "overlay text colour " + values + " must be finite percent values 0..100 on all four channels");
  }
}

}  // namespace
}  // namespace folvane
