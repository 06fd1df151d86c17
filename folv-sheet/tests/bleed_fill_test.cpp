#include "folv/sheet/bleed_fill.hpp"

#include <gtest/gtest.h>

namespace folv::sheet {
namespace {

// The encoded draws of the fill, one "clip | matrix" text per draw.
std::vector<std::string> draws(core::AutoBleed mode, bool retain, const plan::Transform& m = {},
                               core::Bleed bleed = {13, 17, 19, 23}) {
  plan::PlacedCell cell;
  cell.cell_rect_pt = {100, 200, 300, 400};
  cell.transform = m;
  cell.bleed = bleed;
  std::vector<ContentOp> ops;
  append_bleed_fill("Xobj_0", cell, {3, 5, 7, 11}, retain, mode, ops);
  std::vector<std::string> out;
  for (std::size_t i = 0; i + 7 <= ops.size(); i += 7) {
    std::vector<ContentOp> clip{ops[i + 1]};
    std::vector<ContentOp> matrix{ops[i + 4]};
    out.push_back(encode_content_ops(clip).value() + " | " + encode_content_ops(matrix).value());
  }
  return out;
}

TEST(BleedFill, MirrorsAndStretchesStripsAtTheOuterBleedEdge) {
  EXPECT_EQ(
      draws(core::AutoBleed::MirrorEdge, true),
      (std::vector<std::string>{"97 200 23 400 re | -1 0 0 1 200 0 cm", "388 200 17 400 re | -1 0 0 1 800 0 cm",
                                "100 594 300 13 re | 1 0 0 -1 0 1200 cm", "100 189 300 19 re | 1 0 0 -1 0 400 cm"}));
  EXPECT_EQ(draws(core::AutoBleed::ScaleAndClip, true),
            (std::vector<std::string>{
                "97 200 23 400 re | 1.01 0 0 1 -4 0 cm", "388 200 17 400 re | 1.0166667 0 0 1 -1.6666666 0 cm",
                "100 594 300 13 re | 1 0 0 1.0175 0 -3.5 cm", "100 189 300 19 re | 1 0 0 1.0275 0 -16.5 cm"}));
  auto shrunk = draws(core::AutoBleed::MirrorEdge, false);
  ASSERT_EQ(shrunk.size(), 4u);
  EXPECT_EQ(shrunk[0].substr(0, shrunk[0].find(" |")), "100 211 23 382 re");
  EXPECT_EQ(shrunk[1].substr(0, shrunk[1].find(" |")), "383 211 17 382 re");
  EXPECT_EQ(shrunk[2].substr(0, shrunk[2].find(" |")), "103 587 292 13 re");
  EXPECT_EQ(shrunk[3].substr(0, shrunk[3].find(" |")), "103 200 292 19 re");
}

TEST(BleedFill, EnlargesAboutTheTrimCentreAfterTheCellTransform) {
  EXPECT_EQ(draws(core::AutoBleed::EnlargeGraphic, true, {0.8, 0.3, -0.2, 0.9, 50, 60}),
            (std::vector<std::string>{"97 189 308 418 re | 0.82133335 0.3135 -0.20533334 0.9405 44.666668 44.7 cm"}));
}

TEST(BleedFill, SkipsSidesWithoutBleedAndNeverDividesByZero) {
  auto sides = draws(core::AutoBleed::MirrorEdge, true, {}, {0, 17, std::nan(""), 23});
  EXPECT_EQ(sides.size(), 2u);
  plan::PlacedCell cell;
  cell.cell_rect_pt = {0, 0, 0, 10};
  cell.bleed = {0, 0, 0, 2};
  std::vector<ContentOp> ops;
  append_bleed_fill("X", cell, {2, 0, 0, 0}, true, core::AutoBleed::ScaleAndClip, ops);
  ASSERT_EQ(ops.size(), 7u);
  EXPECT_EQ(*ops[4].operands[0].as_real(), 2e6f);
  EXPECT_TRUE(draws(core::AutoBleed::None, true).empty());
}

}  // namespace
}  // namespace folv::sheet
