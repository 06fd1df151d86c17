#include "writer/bleed_fill.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "folv/core/job.hpp"
#include "folv/plan/cell_placement.hpp"
#include "folv/plan/planner.hpp"

namespace folv::sheet {
namespace {

const core::InputId kInput = core::Ulid{0, 1};

// The encoded draws of the fill, one "clip | matrix" text per draw.
std::vector<std::string> draws(const plan::PlacedCell& cell, core::AutoBleed mode) {
  std::vector<ContentOp> ops;
  append_bleed_fill("Xobj_0", cell, mode, ops);
  std::vector<std::string> out;
  for (std::size_t i = 0; i + 7 <= ops.size(); i += 7) {
    std::vector<ContentOp> clip{ops[i + 1]};
    std::vector<ContentOp> matrix{ops[i + 4]};
    out.push_back(encode_content_ops(clip).value() + " | " + encode_content_ops(matrix).value());
  }
  return out;
}

std::vector<double> xywh(const core::Rect& r) { return {r.x, r.y, r.w, r.h}; }

core::Input input_of(core::Size page, std::optional<core::Bleed> own) {
  core::Input input;
  input.id = kInput;
  input.filename = "in.pdf";
  input.pages = 2;
  input.page_size_pt = page;
  input.bleed_override = own;
  return input;
}

core::Job manual_bleed_job(core::Bleed bleed, std::optional<core::Bleed> own, core::Size page) {
  core::Job job;
  job.sheet.width_pt = 400;
  job.sheet.height_pt = 400;
  job.orientation = core::Orientation::Portrait;
  job.bleed.mode = core::BleedMode::PerSide;
  job.bleed.manual = bleed;
  job.bleed.retain_trim_size = false;
  job.inputs = {input_of(page, own)};
  return job;
}

// A 300 × 400 page placed in the slot around the trim (100, 200, 300, 400) by the planner,
// under a bleed of 7 top, 5 right, 11 bottom and 3 left, the page bringing 2 on its right.
plan::PlacedCell placed_page() {
  const core::Job job = manual_bleed_job({7, 5, 11, 3}, core::Bleed{0, 2, 0, 0}, {300, 400});
  const plan::InputIndex inputs(job.inputs);
  auto placement = plan::place_page_in_cell({97, 189, 308, 418}, job, inputs, {}, 0, kInput, 1, false);
  EXPECT_TRUE(placement) << placement.error().message();
  return plan::placed_cell(0, plan::PageRef{kInput, 1}, *placement, false);
}

TEST(BleedFill, MirrorsAndStretchesStripsOutToTheCellsBleed) {
  const plan::PlacedCell cell = placed_page();
  ASSERT_EQ(xywh(cell.trim_rect_pt), (std::vector<double>{100, 200, 300, 400}));
  // The right strip starts where the page's own 2 pt of bleed end. Then the corners, lower
  // left first, through both sides' matrices: on the right the part beside the strip and
  // the part below or above the page's own bleed.
  EXPECT_EQ(draws(cell, core::AutoBleed::MirrorEdge),
            (std::vector<std::string>{"97 200 3 400 re | -1 0 0 1 100 200 cm", "402 200 3 400 re | -1 0 0 1 700 200 cm",
                                      "100 600 300 7 re | 1 0 0 -1 100 1000 cm",
                                      "100 189 300 11 re | 1 0 0 -1 100 200 cm",
                                      "97 189 3 11 re | -1 0 0 -1 100 200 cm", "402 189 3 11 re | -1 0 0 -1 700 200 cm",
                                      "400 189 2 11 re | -1 0 0 -1 700 200 cm", "402 600 3 7 re | -1 0 0 -1 700 1000 cm",
                                      "400 600 2 7 re | -1 0 0 -1 700 1000 cm", "97 600 3 7 re | -1 0 0 -1 100 1000 cm"}));
  EXPECT_EQ(draws(cell, core::AutoBleed::ScaleAndClip),
            (std::vector<std::string>{"97 200 3 400 re | 1.01 0 0 1 97 200 cm",
                                      "402 200 3 400 re | 1.0166667 0 0 1 100 200 cm",
                                      "100 600 300 7 re | 1 0 0 1.0175 100 200 cm",
                                      "100 189 300 11 re | 1 0 0 1.0275 100 189 cm",
                                      "97 189 3 11 re | 1.01 0 0 1.0275 97 189 cm",
                                      "402 189 3 11 re | 1.0166667 0 0 1.0275 100 189 cm",
                                      "400 189 2 11 re | 1.0166667 0 0 1.0275 100 189 cm",
                                      "402 600 3 7 re | 1.0166667 0 0 1.0175 100 200 cm",
                                      "400 600 2 7 re | 1.0166667 0 0 1.0175 100 200 cm",
                                      "97 600 3 7 re | 1.01 0 0 1.0175 97 200 cm"}));
}

TEST(BleedFill, EnlargesAboutTheTrimCentreAfterTheCellTransform) {
  plan::PlacedCell cell = placed_page();
  cell.transform = {0.8, 0.3, -0.2, 0.9, 50, 60};
  EXPECT_EQ(draws(cell, core::AutoBleed::EnlargeGraphic),
            (std::vector<std::string>{"97 189 308 418 re | 0.82133335 0.3135 -0.20533334 0.9405 44.666668 44.7 cm"}));
}

// Two cards 4 pt apart under 9 pt of bleed, their page bringing 3 pt on its left: the bleed
// between them is cut to half the gap. Each strip runs from the outer edge of its cell's
// bleed to the trim line, or to the page's own bleed.
TEST(BleedFill, FillsTheBleedTheBlockLeavesBetweenTwoCells) {
  core::Job job = manual_bleed_job({9, 9, 9, 9}, core::Bleed{0, 0, 0, 3}, {100, 100});
  job.imposition.kind = core::imposition::NUp{2, 1};
  job.imposition.overflow = core::OverflowPolicy::PadBlanks;
  job.gutter = {4, 4};
  // Two 118 × 118 slots: each page fills its trim at its own size.
  job.sheet.width_pt = 240;
  job.sheet.height_pt = 118;
  job.orientation = core::Orientation::Landscape;
  auto planned = plan::make_planner(job)->plan(job);
  ASSERT_TRUE(planned) << planned.error().message();
  const std::vector<plan::PlacedCell>& cells = planned->sheets.front().front;
  ASSERT_EQ(cells.size(), 2u);
  ASSERT_EQ(xywh(cells[0].trim_rect_pt), (std::vector<double>{18, 9, 100, 100}));
  ASSERT_EQ(xywh(cells[1].trim_rect_pt), (std::vector<double>{122, 9, 100, 100}));
  EXPECT_EQ(draws(cells[0], core::AutoBleed::MirrorEdge),
            (std::vector<std::string>{"9 9 6 100 re | -1 0 0 1 18 9 cm", "118 9 2 100 re | -1 0 0 1 218 9 cm",
                                      "18 109 100 9 re | 1 0 0 -1 18 209 cm", "18 0 100 9 re | 1 0 0 -1 18 9 cm",
                                      "9 0 6 9 re | -1 0 0 -1 18 9 cm", "15 0 3 9 re | -1 0 0 -1 18 9 cm",
                                      "118 0 2 9 re | -1 0 0 -1 218 9 cm", "118 109 2 9 re | -1 0 0 -1 218 209 cm",
                                      "9 109 6 9 re | -1 0 0 -1 18 209 cm", "15 109 3 9 re | -1 0 0 -1 18 209 cm"}));
  // No strip on the left: the page's own 3 pt cover the 2 pt left there; below and above
  // them the corners are filled.
  EXPECT_EQ(draws(cells[1], core::AutoBleed::MirrorEdge),
            (std::vector<std::string>{"222 9 9 100 re | -1 0 0 1 322 9 cm", "122 109 100 9 re | 1 0 0 -1 122 209 cm",
                                      "122 0 100 9 re | 1 0 0 -1 122 9 cm", "120 0 2 9 re | -1 0 0 -1 122 9 cm",
                                      "222 0 9 9 re | -1 0 0 -1 322 9 cm", "222 109 9 9 re | -1 0 0 -1 322 209 cm",
                                      "120 109 2 9 re | -1 0 0 -1 122 209 cm"}));
}

TEST(BleedFill, SkipsSidesWithoutBleedAndNeverDividesByZero) {
  plan::PlacedCell cell = placed_page();
  cell.bleed = {0, 5, std::nan(""), 3};
  // The left and right strips, and the four corners beside them.
  EXPECT_EQ(draws(cell, core::AutoBleed::MirrorEdge).size(), 6u);
  EXPECT_TRUE(draws(cell, core::AutoBleed::None).empty());

  plan::PlacedCell flat;
  flat.trim_rect_pt = {0, 0, 0, 10};
  flat.effective_bleed = {0, 0, 0, 2};
  flat.bleed = {0, 0, 0, 2};
  std::vector<ContentOp> ops;
  append_bleed_fill("X", flat, core::AutoBleed::ScaleAndClip, ops);
  ASSERT_EQ(ops.size(), 7u);
  EXPECT_EQ(*ops[4].operands[0].as_real(), 2e6f);
}

}  // namespace
}  // namespace folv::sheet
