#include "planner_gang_run.hpp"

#include <algorithm>
#include <gtest/gtest.h>

#include "folv/plan/planner.hpp"
#include "plan_fixtures.hpp"

namespace folv::plan {
namespace {

using testing::id_of;
using testing::input;
using testing::shown;
using Pages = std::vector<std::string>;

core::Job gang_job(std::vector<core::GangLane> lanes, std::vector<core::Input> inputs) {
  core::Job job;
  job.sheet.width_pt = 600;
  job.sheet.height_pt = 400;
  job.imposition.kind = core::imposition::GangRun{std::move(lanes)};
  job.imposition.overflow = core::OverflowPolicy::PadBlanks;
  job.inputs = std::move(inputs);
  return job;
}

std::expected<Plan, core::CoreError> gang_run_plan(const core::Job& job) { return GangRunPlanner().plan(job); }

TEST(GangRunPlanner, LanesFillOneNearSquareGrid) {
  struct Case {
    std::uint32_t copies;
    std::size_t cols, rows;
  };
  for (const Case& c : {Case{1, 1, 1}, Case{4, 2, 2}, Case{5, 3, 2}, Case{10, 4, 3}, Case{16, 4, 4}}) {
    auto p = gang_run_plan(gang_job({{id_of(1), c.copies}}, {input(1, 1)}));
    ASSERT_TRUE(p) << p.error().message();
    ASSERT_EQ(p->sheets.size(), 1u);
    const auto& front = p->sheets[0].front;
    ASSERT_EQ(front.size(), c.cols * c.rows) << c.copies;
    // Square pages fitted into the slots of the grid.
    EXPECT_DOUBLE_EQ(front[0].cell_rect_pt.w, std::min(600.0 / c.cols, 400.0 / c.rows));
    EXPECT_DOUBLE_EQ(front[0].cell_rect_pt.h, std::min(600.0 / c.cols, 400.0 / c.rows));
    EXPECT_EQ(p->total_pages_used, c.copies);
    EXPECT_EQ(p->padded_pages, c.cols * c.rows - c.copies);
    EXPECT_TRUE(p->sheets[0].back.empty());
  }
}

TEST(GangRunPlanner, CopiesInLaneOrderAndPageTwoBehindWithDuplex) {
  auto job = gang_job({{id_of(1), 3}, {id_of(2), 2}}, {input(1, 2), input(2, 2)});
  job.bleed.mode = core::BleedMode::PerSide;
  job.bleed.manual = {1, 2, 3, 4};
  job.bleed.retain_trim_size = false;
  job.orientation = core::Orientation::Landscape;
  auto p = make_planner(job)->plan(job);
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(shown(p->sheets[0].front), (Pages{"1:1", "1:1", "1:1", "2:1", "2:1", "-"}));
  EXPECT_EQ(p->padded_pages, 1u);
  // 194 pt trims (the 100 pt page fitted into 200 pt slots less the bleed) packed without
  // gutters: the bleed between cells is cut away (also toward the hidden slot left over),
  // the outer bleed stays, the block is centred in the usable area, at the gripper too:
  // 392 pt high with its bleed, 4 pt above and below it.
  const PlacedCell& last = p->sheets[0].front[4];
  EXPECT_EQ(last.effective_bleed.left, 0);
  EXPECT_EQ(last.bleed.left, 0);
  EXPECT_EQ(last.cell_rect_pt.x, 204);
  EXPECT_EQ(last.effective_bleed.right, 0);
  EXPECT_EQ(last.effective_bleed.bottom, 3);
  const PlacedCell& blank = p->sheets[0].front[5];
  EXPECT_FALSE(blank.source);
  EXPECT_TRUE(blank.hidden);
  EXPECT_EQ(blank.transform.e, 398);
  EXPECT_EQ(blank.transform.f, 7);
  EXPECT_EQ(blank.trim_rect_pt.x, 398);
  EXPECT_EQ(blank.trim_rect_pt.w, 194);
  EXPECT_EQ(blank.trim_rect_pt.y, 7);
  EXPECT_EQ(blank.trim_rect_pt.h, 194);
  ASSERT_TRUE(p->block);
  EXPECT_EQ(p->block->margins_pt.left, 6);
  EXPECT_EQ(p->block->margins_pt.right, 6);
  EXPECT_EQ(p->block->margins_pt.bottom, 4);
  EXPECT_EQ(p->block->margins_pt.top, 4);

  job.duplex = core::Duplex::ShortEdge;  // landscape sheet: mirrored across the width
  p = make_planner(job)->plan(job);
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(shown(p->sheets[0].back), (Pages{"1:2", "1:2", "1:2", "2:2", "2:2", "-"}));
  // The block holds the bleed of both sides: the back's outer 4 pt fall on the front's right,
  // so the front moves 1 pt left and the back lies exactly behind it.
  EXPECT_EQ(p->sheets[0].front[0].trim_rect_pt.x, 9);
  EXPECT_EQ(p->sheets[0].back[0].trim_rect_pt.x, 600 - 9 - 194);
  EXPECT_EQ(p->sheets[0].back[0].cell_index, 0u);
}

// Two large items and a small one, each at its own size with 9 pt of bleed, 10 pt apart:
// the large ones share the gutter (with each other and with the slot left over, which is
// hidden, so that nothing is marked or cut there); the small one has slack around it and
// keeps its bleed, as does the large one above it.
TEST(GangRunPlanner, BleedIsCutOnlyWhereANeighbourIsNear) {
  auto job = gang_job({{id_of(1), 2}, {id_of(2), 1}}, {input(1, 1, 180, 180), input(2, 1, 100, 60)});
  job.orientation = core::Orientation::Landscape;
  job.gutter = {10, 10};
  job.bleed.mode = core::BleedMode::Symmetric;
  job.bleed.manual = {9, 9, 9, 9};
  job.master_front.cells.resize(4);
  for (auto& cell : job.master_front.cells) {
    cell.rotation_deg = 0;
    cell.fit_mode = core::FitMode::ActualSize;
  }
  auto p = make_planner(job)->plan(job);
  ASSERT_TRUE(p) << p.error().message();
  const auto& front = p->sheets[0].front;
  ASSERT_EQ(shown(front), (Pages{"1:1", "1:1", "2:1", "-"}));
  auto sides = [](const core::Bleed& b) { return std::tuple(b.top, b.right, b.bottom, b.left); };
  EXPECT_EQ(sides(front[0].effective_bleed), std::tuple(9, 5, 9, 9));
  EXPECT_EQ(sides(front[1].effective_bleed), std::tuple(9, 9, 5, 5));
  EXPECT_EQ(sides(front[2].effective_bleed), std::tuple(9, 9, 9, 9));
  EXPECT_EQ(front[2].cell_rect_pt.w, 100) << "the trim size is retained";
  EXPECT_TRUE(front[3].hidden);
  EXPECT_FALSE(front[2].hidden);
}

TEST(GangRunPlanner, OverflowRuleOnlyDecidesWhetherBlanksAreAllowed) {
  auto job = gang_job({{id_of(1), 5}}, {input(1, 1)});
  job.imposition.overflow = core::OverflowPolicy::RepeatLast;
  auto p = gang_run_plan(job);
  ASSERT_TRUE(p);
  EXPECT_EQ(shown(p->sheets[0].front).back(), "-");
  job.imposition.overflow = core::OverflowPolicy::Error;
  const std::string text = gang_run_plan(job).error().message();
  EXPECT_TRUE(text.starts_with("planner: GangRun { lanes: [")) << text;
  EXPECT_TRUE(text.ends_with(": page count 5 is not a multiple of 6 and the overflow rule is Error")) << text;
}

TEST(GangRunPlanner, LaneRefusals) {
  const std::string stray = debug_input_id(id_of(9));
  struct Case {
    core::Job job;
    std::string text;
  };
  auto duplex_one = gang_job({{id_of(1), 2}}, {input(1, 1)});
  duplex_one.duplex = core::Duplex::LongEdge;
  auto duplex_ranged = duplex_one;
  duplex_ranged.inputs[0].page_range = "2";
  for (const Case& c : {
           Case{gang_job({}, {input(1, 1)}), "GangRun: no lanes defined"},
           Case{gang_job({{id_of(1), 0}, {id_of(2), 0}}, {input(1, 1)}), "GangRun: all lanes have 0 copies"},
           Case{gang_job({{id_of(1), 4294967295u}, {id_of(1), 1}}, {input(1, 1)}),
                "GangRun: the lane copies add up to more than 4294967295"},
           Case{gang_job({{id_of(1), 1}, {id_of(9), 1}}, {input(1, 1)}),
                "GangRun lane input " + stray + " is not part of the job"},
           Case{gang_job({{id_of(1), 1}, {id_of(2), 0}}, {input(1, 1), input(2, 0, 100, 100, "empty.pdf")}),
                "GangRun lane input 'empty.pdf' has no pages"},
           Case{duplex_one,
                "GangRun with Duplex needs page 2 as the back of lane input 'in1.pdf', but it has 1 page(s)"},
           Case{duplex_ranged,
                "GangRun with Duplex needs page 2 as the back of lane input 'in1.pdf', but the page range selects 1 "
                "page(s)"},
           Case{gang_job({{id_of(1), 10001}}, {input(1, 1)}),
                "a 101 × 100 grid has 10100 cells per side; at most 10000 can be planned"},
       }) {
    EXPECT_EQ(gang_run_plan(c.job).error().message(), "planner: " + c.text);
  }
  auto wrong = gang_job({}, {input(1, 1)});
  wrong.imposition.kind = core::imposition::WorkTurn{};
  EXPECT_EQ(gang_run_plan(wrong).error().message(), "planner: GangRunPlanner got wrong kind: WorkTurn");
}

}  // namespace
}  // namespace folv::plan
