/*
 * Covers the two single-plate layouts, WorkTurnPlanner with its pair side by side and
 * WorkTumblePlanner with its pair one above the other, where one plate prints both sides and the
 * plan therefore has no backs. Most tests call a planner directly on a job from plate_job; the
 * symmetry test goes through make_planner so that it can also take in a booklet's half-form sheet.
 * They check page order, rectangles, padding, the order of refusals and the evening out of margins
 * across the turn axis.
 */
#include "planner_work_turn.hpp"

#include <gtest/gtest.h>

#include "folv/plan/planner.hpp"
#include "plan_fixtures.hpp"

namespace folv::plan {
namespace {

using testing::input;
using testing::shown;
using Pages = std::vector<std::string>;

// An A3 portrait sheet without margins or gutters.
core::Job plate_job(core::ImpositionKind kind, std::uint32_t pages) {
  core::Job job;
  job.sheet.width_pt = 842;
  job.sheet.height_pt = 1191;
  job.imposition.kind = kind;
  job.imposition.overflow = core::OverflowPolicy::PadBlanks;
  // A page is half the sheet's width, so a side-by-side pair fills 842 pt at full size.
  job.inputs = {input(1, pages, 421, 595)};
  return job;
}

TEST(WorkTurnPlanner, TwoConsecutivePagesPerPlateWithoutBacks) {
  auto p = WorkTurnPlanner().plan(plate_job(core::imposition::WorkTurn{}, 4));
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_EQ(p->sheets.size(), 2u);
  EXPECT_EQ(shown(p->sheets[0].front), (Pages{"1:1", "1:2"}));
  EXPECT_EQ(shown(p->sheets[1].front), (Pages{"1:3", "1:4"}));
  for (const auto& sheet : p->sheets) {
    EXPECT_TRUE(sheet.back.empty());
    EXPECT_EQ(sheet.half_form, core::HalfForm::None);
  }
  const auto& left = p->sheets[0].front[0].cell_rect_pt;
  const auto& right = p->sheets[0].front[1].cell_rect_pt;
  EXPECT_EQ(left.x, 0);
  EXPECT_EQ(right.x, 421);
  EXPECT_EQ(left.w, 421);
  EXPECT_EQ(right.h, 595);
  // Each half is 421 × 1191 and the page only 595 high, so 298 pt stay free above and below.
  EXPECT_EQ(right.y, (1191 - 595) / 2.0);  // centred up and down, at the gripper too
  EXPECT_EQ(p->sheets[0].front[1].cell_index, 1u);
}

TEST(WorkTumblePlanner, PairStandsOneAboveTheOther) {
  auto job = plate_job(core::imposition::WorkTumble{}, 2);
  job.gutter.v = 11;
  auto p = WorkTumblePlanner().plan(job);
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_EQ(p->sheets.size(), 1u);
  EXPECT_EQ(shown(p->sheets[0].front), (Pages{"1:1", "1:2"}));
  const auto& upper = p->sheets[0].front[0].cell_rect_pt;
  const auto& lower = p->sheets[0].front[1].cell_rect_pt;
  EXPECT_EQ(lower.y, 0);
  // The 11 pt gutter leaves (1191 - 11) / 2 = 590 for each half, and the upper one starts at 590 +
  // 11 = 601.
  EXPECT_EQ(lower.h, 590);
  EXPECT_EQ(upper.y, 601);
  // The pages lie on their side, 595 wide and 421 high. The height limits the scale, 590 / 421
  // against 842 / 595, which gives a width of about 833.85.
  EXPECT_DOUBLE_EQ(upper.w, 595.0 * 590 / 421);
}

TEST(WorkTurnPlanner, OddPageCountsArePaddedByTheRule) {
  auto p = WorkTurnPlanner().plan(plate_job(core::imposition::WorkTurn{}, 3));
  ASSERT_TRUE(p);
  EXPECT_EQ(shown(p->sheets[1].front), (Pages{"1:3", "-"}));
  EXPECT_EQ(p->sheets[1].front[1].bleed.top, 0);
  EXPECT_EQ(p->padded_pages, 1u);
  // The blank is counted in padded_pages only, not among the pages used.
  EXPECT_EQ(p->total_pages_used, 3u);

  auto job = plate_job(core::imposition::WorkTurn{}, 3);
  job.imposition.overflow = core::OverflowPolicy::Error;
  EXPECT_EQ(WorkTurnPlanner().plan(job).error().message(),
            "planner: WorkTurn: page count 3 is not a multiple of 2 and the overflow rule is Error");
}

TEST(WorkTurnPlanner, RefusalsInTheirOrder) {
  // This job has two faults, duplex and no pages; the duplex refusal must come first.
  auto duplex = plate_job(core::imposition::WorkTumble{}, 0);
  duplex.duplex = core::Duplex::LongEdge;
  EXPECT_EQ(WorkTumblePlanner().plan(duplex).error().message(),
            "planner: Work & Tumble is single-plate: turn Duplex off");
  auto turn = plate_job(core::imposition::WorkTurn{}, 2);
  turn.duplex = core::Duplex::ShortEdge;
  EXPECT_EQ(WorkTurnPlanner().plan(turn).error().message(), "planner: Work & Turn is single-plate: turn Duplex off");
  EXPECT_EQ(WorkTurnPlanner().plan(plate_job(core::imposition::WorkTurn{}, 0)).error().message(),
            "planner: no source pages");
  EXPECT_EQ(WorkTurnPlanner().plan(plate_job(core::imposition::WorkTumble{}, 2)).error().message(),
            "planner: WorkTurnPlanner got wrong kind: WorkTumble");
  EXPECT_EQ(WorkTumblePlanner().plan(plate_job(core::imposition::Booklet{}, 2)).error().message(),
            "planner: WorkTumblePlanner got wrong kind: Booklet");
}

// The back of a turned sheet is printed from the front's plate: a layout off the turn axis
// by d would register 2d off. Unequal margins across the axis are both kept, the larger
// one on both sides, and the plan says so; equal ones pass without a word.
TEST(WorkTurnPlanner, PlatesStaySymmetricAboutTheTurn) {
  struct Case {
    const char* name;
    core::ImpositionKind kind;
    bool across_width;  // the sheet turns about x = W / 2, else about y = H / 2
  };
  const Case cases[] = {
      {"work and turn", core::imposition::WorkTurn{}, true},
      {"work and tumble", core::imposition::WorkTumble{}, false},
      {"a booklet's half-form sheet, a portrait sheet turned on its long edge", core::imposition::Booklet{}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::Job job = plate_job(c.kind, 2);
    job.orientation = core::Orientation::Portrait;
    // Left as they are, these margins would centre the layout at (42 + 834) / 2 = 438, 17 pt off
    // the axis at 421, and the back would register 34 pt off. Across the height the middle would
    // be 612.5 instead of 595.5, again 17 off.
    job.margins = {10, 8, 44, 42};  // top, right, bottom, left: 34 pt apart across each axis
    job.inputs = {input(1, 2, 300, 500)};
    job.master_front.cells.resize(2);
    // Fixed rotation and actual size keep fitting out of the result, so the trim positions show
    // the layout alone. A 300 × 500 page still fits each half after the margins are evened.
    for (auto& cell : job.master_front.cells) {
      cell.rotation_deg = 0;
      cell.fit_mode = core::FitMode::ActualSize;
    }
    if (std::holds_alternative<core::imposition::Booklet>(c.kind)) {
      job.half_form = core::HalfForm::WorkTurn;
      // The booklet case needs duplex for its full sheet, while the two plate kinds refuse it.
      job.duplex = core::Duplex::LongEdge;
      job.binding = core::binding::SaddleStitch{};
      job.binding_axis = core::BindingAxis::Vertical;
      job.inputs[0].pages = 6;  // one sheet of four pages and a half-form sheet of two
    }
    auto p = make_planner(job)->plan(job);
    ASSERT_TRUE(p) << p.error().message();
    // The last sheet is the half-form one for the booklet and the only plate for the other two
    // kinds.
    const PlannedSheet& sheet = p->sheets.back();
    double low = 1e9, high = -1e9;
    for (const PlacedCell& cell : sheet.front) {
      const core::Rect& t = cell.trim_rect_pt;
      low = std::min(low, c.across_width ? t.x : t.y);
      high = std::max(high, c.across_width ? t.x + t.w : t.y + t.h);
    }
    const double extent = c.across_width ? job.sheet.width_pt : job.sheet.height_pt;
    // Symmetry means equal free space at both ends: low on one side, extent - high on the other.
    EXPECT_NEAR(low, extent - high, 1e-6);
    // The larger margin must survive the evening out; symmetry reached by shrinking it to the
    // smaller one would fail here.
    EXPECT_GE(low, c.across_width ? 42 : 44);
    // Exactly one notice: the booklet's full four-page sheet must not raise one of its own.
    ASSERT_EQ(p->notices.size(), 1u);
    const auto* evened = std::get_if<plan_notice::MarginsEvened>(&p->notices[0]);
    ASSERT_NE(evened, nullptr);
    EXPECT_EQ(evened->sheet, sheet.index);
    EXPECT_EQ(evened->across_width, c.across_width);
    // The notice gives the kept margin in millimetres: 42 pt is about 14.82 mm, 44 pt about 15.52
    // mm.
    EXPECT_NEAR(evened->margin_mm, (c.across_width ? 42 : 44) * 25.4 / 72, 1e-9);

    // Top now equals bottom and right equals left, so there is nothing to even out across either
    // axis.
    job.margins = {44, 42, 44, 42};
    p = make_planner(job)->plan(job);
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_TRUE(p->notices.empty());
  }
}

TEST(WorkTurnPlanner, NoUsableAreaReachesThePlacement) {
  auto job = plate_job(core::imposition::WorkTurn{}, 2);
  // The left margin takes the whole width of the sheet but none of its height, hence the 0.00 x
  // 1191.00 cell in the message.
  job.margins.left = 842;
  // The halves come out with no width; the placement is what refuses them.
  EXPECT_EQ(WorkTurnPlanner().plan(job).error().message(),
            "planner: cell 0: bleed 0.00/0.00/0.00/0.00 pt (top/right/bottom/left) leaves no trim area in the "
            "0.00 x 1191.00 pt cell");
}

}  // namespace
}  // namespace folv::plan
