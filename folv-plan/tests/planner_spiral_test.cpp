/*
 * Plans small jobs through SpiralWireOPlanner and checks which page lands on which side and where
 * its rectangle lies once the punch strip is taken out of the usable area. The jobs start from
 * leaf_job, a sheet with a single cell, and the tests then vary the strip's edge, duplex, margins
 * or inputs. Pages are compared as text, "input:page" or "-" for a blank; rectangles are in
 * points, with y growing upwards.
 */
#include "planner_spiral.hpp"

#include <gtest/gtest.h>

#include "plan_fixtures.hpp"

namespace folv::plan {
namespace {

using testing::input;
using testing::shown;
using Pages = std::vector<std::string>;

// The planner takes the strip in millimetres but rectangles are in points: 8 mm is about 22.68 pt.
constexpr double margin_pt = 8 * 72 / 25.4;

// A portrait 400 × 600 sheet with 10 pt margins all round.
core::Job leaf_job(std::uint32_t pages) {
  core::Job job;
  job.sheet.width_pt = 400;
  job.sheet.height_pt = 600;
  job.margins = {10, 10, 10, 10};
  job.imposition.kind = core::imposition::NUp{1, 1};
  job.imposition.overflow = core::OverflowPolicy::PadBlanks;
  // The page is exactly the area inside the margins (400 - 20 by 600 - 20), so any scaling or
  // shift in a result comes from the strip.
  job.inputs = {input(1, pages, 380, 580)};
  return job;
}

TEST(SpiralWireOPlanner, OneLeafPerPageWithTheLeftStripFree) {
  auto p = SpiralWireOPlanner(8, false).plan(leaf_job(3));
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_EQ(p->sheets.size(), 3u);
  for (std::uint32_t j = 0; j < 3; ++j) {
    EXPECT_EQ(shown(p->sheets[j].front), (Pages{"1:" + std::to_string(j + 1)}));
    EXPECT_TRUE(p->sheets[j].back.empty());
  }
  const core::Rect& r = p->sheets[0].front[0].cell_rect_pt;
  EXPECT_DOUBLE_EQ(r.x, 10 + margin_pt);
  EXPECT_DOUBLE_EQ(r.w, 380 - margin_pt);
  // The page is fitted into what the strip leaves, and its trim is what gets marked.
  EXPECT_DOUBLE_EQ(r.h, 580 * (380 - margin_pt) / 380);
  EXPECT_EQ(p->spiral_punch_margin_mm, 8.0f);
  EXPECT_EQ(p->spiral_binding_edge, BindingEdge::Left);
  EXPECT_EQ(p->padded_pages, 0u);
}

TEST(SpiralWireOPlanner, TopEdgeLosesTheStripAtTheTop) {
  auto p = SpiralWireOPlanner(8, true).plan(leaf_job(1));
  ASSERT_TRUE(p);
  const core::Rect& r = p->sheets[0].front[0].cell_rect_pt;
  // The height is now the tight side: 557.32 of 580 pt. The width shrinks in the same ratio, from
  // 380 to about 365.14, and half of the 14.86 left over moves x from 10 to about 17.43.
  EXPECT_NEAR(r.x, 10 + 190 * margin_pt / 580, 1e-9);
  EXPECT_EQ(r.y, 10);
  EXPECT_DOUBLE_EQ(r.h, 580 - margin_pt);
  EXPECT_EQ(p->spiral_binding_edge, BindingEdge::Top);
}

// On a long-edge turn x is mirrored: the front spans 32.68 to 390 on a 400 pt sheet, so the back
// starts at 400 - 390 = 10 and leaves the strip on its right. A short-edge turn keeps x.
TEST(SpiralWireOPlanner, DuplexBackKeepsTheStripOnTheSamePhysicalEdge) {
  struct Case {
    core::Duplex duplex;
    core::Rect back;
  };
  // The front page rectangle is (10 + m, 10, 380 - m, 580); the page fitted into it is
  // centred in its height.
  for (const Case& c : {Case{core::Duplex::LongEdge, {10, 10, 380 - margin_pt, 580}},
                        Case{core::Duplex::ShortEdge, {10 + margin_pt, 10, 380 - margin_pt, 580}}}) {
    auto job = leaf_job(3);
    job.duplex = c.duplex;
    auto p = SpiralWireOPlanner(8, false).plan(job);
    ASSERT_TRUE(p) << p.error().message();
    ASSERT_EQ(p->sheets.size(), 2u);
    EXPECT_EQ(shown(p->sheets[0].front), (Pages{"1:1"}));
    EXPECT_EQ(shown(p->sheets[0].back), (Pages{"1:2"}));
    EXPECT_EQ(shown(p->sheets[1].front), (Pages{"1:3"}));
    EXPECT_EQ(shown(p->sheets[1].back), (Pages{"-"}));
    EXPECT_EQ(p->padded_pages, 1u);
    const core::Rect& r = p->sheets[0].back[0].cell_rect_pt;
    EXPECT_NEAR(r.x, c.back.x, 1e-9);
    EXPECT_NEAR(r.w, c.back.w, 1e-9);
    EXPECT_NEAR(r.y, c.back.y + 290 * margin_pt / 380, 1e-9);
  }
}

TEST(SpiralWireOPlanner, Refusals) {
  auto narrow = leaf_job(2);
  narrow.margins.right = 370;  // 20 pt usable, less than the 8 mm strip
  EXPECT_EQ(SpiralWireOPlanner(8, false).plan(narrow).error().message(),
            "planner: spiral punch margin 8 mm exceeds usable area");
  // The same margins pass with the strip on top, because it is taken from the 580 pt height and
  // not from the 20 pt width.
  EXPECT_TRUE(SpiralWireOPlanner(8, true).plan(narrow));
  EXPECT_EQ(SpiralWireOPlanner(8, false).plan(leaf_job(0)).error().message(), "planner: no source pages");
  auto none = leaf_job(1);
  none.inputs.clear();
  EXPECT_EQ(SpiralWireOPlanner(8, false).plan(none).error().message(), "planner: no source pages");
  auto odd = leaf_job(3);
  // Duplex makes a leaf hold two pages, so three pages leave one side open, which the Error rule
  // refuses instead of padding.
  odd.duplex = core::Duplex::LongEdge;
  odd.imposition.overflow = core::OverflowPolicy::Error;
  EXPECT_EQ(
      SpiralWireOPlanner(8, false).plan(odd).error().message(),
      "planner: NUp { cols: 1, rows: 1, sheet_order: [] }: page count 3 is not a multiple of 2 and the overflow rule is Error");
}

}  // namespace
}  // namespace folv::plan
