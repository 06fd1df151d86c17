/*
 * Tests how the N-up planner deals source pages out to grid slots, on small jobs whose result can
 * be written down by hand. Pages flow through the slots of one sheet after another, and the tests
 * vary what interrupts that flow: too few pages, a wanted number of sheets, duplex backs, a custom
 * page order and pinned cells. Most compare the strings from shown(), where "2:3" is page 3 of
 * input 2 and "-" a blank, together with the count of padded slots. The last test covers jobs that
 * are refused, including those over the size limits.
 */
#include "planner_nup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "folv/plan/planner.hpp"
#include "plan_fixtures.hpp"

namespace folv::plan {
namespace {

using testing::input;
using testing::nup_job;
using testing::shown;
using Pages = std::vector<std::string>;
using P = core::OverflowPolicy;

// Calls the planner directly instead of through make_planner, so that the refusal test can hand it
// jobs of another kind.
std::expected<Plan, core::CoreError> nup_plan(const core::Job& job) { return NUpPlanner().plan(job); }

// The 3 + 5 pages fill two sheets of four exactly. The second input starts in the slot after the
// first one's last page, not on a new sheet.
TEST(NUpPlanner, PagesFlowInGridOrderSheetAfterSheet) {
  auto p = nup_plan(nup_job(2, 2, {input(1, 3), input(2, 5)}));
  ASSERT_TRUE(p);
  ASSERT_EQ(p->sheets.size(), 2u);
  EXPECT_EQ(shown(p->sheets[0].front), (Pages{"1:1", "1:2", "1:3", "2:1"}));
  EXPECT_EQ(shown(p->sheets[1].front), (Pages{"2:2", "2:3", "2:4", "2:5"}));
  EXPECT_TRUE(p->sheets[1].back.empty());
  EXPECT_EQ(p->sheets[1].index, 2u);
  // Slot 1 is at y = 200 on a 400 pt sheet: y is measured from the bottom, while slots are counted
  // from the top row.
  EXPECT_EQ(p->sheets[0].front[1].cell_rect_pt.x, 200);  // top right
  EXPECT_EQ(p->sheets[0].front[1].cell_rect_pt.y, 200);
  EXPECT_EQ(p->total_pages_used, 8u);
  EXPECT_EQ(p->padded_pages, 0u);
  EXPECT_EQ(p->sheet_size_pt.w, 400);
}

// Five pages on sheets of four leave three slots open. Ask plans the same blanks as PadBlanks.
// Repeated pages count neither as padding nor as pages used, so the total stays at 5 under each
// rule that yields a plan.
TEST(NUpPlanner, OverflowRulesCompleteTheLastSheet) {
  struct Case {
    P rule;
    Pages last;
    std::uint32_t padded;
  };
  for (const Case& c :
       {Case{P::PadBlanks, {"1:5", "-", "-", "-"}, 3}, Case{P::Ask, {"1:5", "-", "-", "-"}, 3},
        Case{P::RepeatLast, {"1:5", "1:5", "1:5", "1:5"}, 0}, Case{P::CyclePages, {"1:5", "1:1", "1:2", "1:3"}, 0}}) {
    auto job = nup_job(2, 2, {input(1, 5)});
    job.imposition.overflow = c.rule;
    auto p = nup_plan(job);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->sheets.size(), 2u);
    EXPECT_EQ(shown(p->sheets[1].front), c.last);
    EXPECT_EQ(p->padded_pages, c.padded);
    EXPECT_EQ(p->total_pages_used, 5u);
  }
  auto job = nup_job(2, 2, {input(1, 5)});
  job.imposition.overflow = P::Error;
  EXPECT_EQ(
      nup_plan(job).error().message(),
      "planner: NUp { cols: 2, rows: 2, sheet_order: [] }: page count 5 is not a multiple of 4 and the overflow rule is Error");
}

// Slot 3 is at the bottom right, so its top faces another cell and its bottom faces the sheet
// edge. A blank has no bleed of its own to fill, yet it still carries the effective bleed of its
// place in the grid.
TEST(NUpPlanner, BlankCellsHaveRectanglesButNoSourceOrBleed) {
  auto job = nup_job(2, 2, {input(1, 1)});
  job.bleed.mode = core::BleedMode::Symmetric;
  job.bleed.manual = {3, 3, 3, 3};
  auto p = make_planner(job)->plan(job);
  ASSERT_TRUE(p) << p.error().message();
  const PlacedCell& blank = p->sheets[0].front[3];
  EXPECT_FALSE(blank.source);
  EXPECT_EQ(blank.bleed.top, 0);
  // Without gutters the bleed between cells is cut away; the outer bleed stays.
  EXPECT_EQ(blank.effective_bleed.top, 0);
  EXPECT_EQ(blank.effective_bleed.bottom, 3);
  EXPECT_EQ(blank.cell_rect_pt.x, 200);
  EXPECT_EQ(p->sheets[0].front[0].bleed.top, 3);
}

// The Error rule would refuse 5 pages on sheets of four. The repeating input starts over from its
// first page instead and fills the last three slots, so the rule is not reached and nothing is
// padded.
TEST(NUpPlanner, RepeatWhenExhaustedFillsInsteadOfTheRule) {
  auto rep = input(2, 3);
  rep.repeat_when_exhausted = true;
  auto job = nup_job(2, 2, {input(1, 2), rep});
  job.imposition.overflow = P::Error;
  auto p = nup_plan(job);
  ASSERT_TRUE(p);
  EXPECT_EQ(shown(p->sheets[1].front), (Pages{"2:3", "2:1", "2:2", "2:3"}));
  EXPECT_EQ(p->padded_pages, 0u);
}

// Three sheets have 12 slots for 4 pages, so 8 are padded. When pages cycle, slot 8 opens the
// third sheet and takes page 1 again. Under Error the same target is refused, but a target of one
// sheet is met exactly and passes.
TEST(NUpPlanner, TargetSheets) {
  auto job = nup_job(2, 2, {input(1, 4)});
  job.target_sheets = 3;
  auto p = nup_plan(job);
  ASSERT_EQ(p->sheets.size(), 3u);
  EXPECT_EQ(shown(p->sheets[2].front), (Pages{"-", "-", "-", "-"}));
  EXPECT_EQ(p->padded_pages, 8u);
  job.imposition.overflow = P::CyclePages;
  EXPECT_EQ(shown(nup_plan(job)->sheets[2].front), (Pages{"1:1", "1:2", "1:3", "1:4"}));
  job.imposition.overflow = P::Error;
  EXPECT_EQ(
      nup_plan(job).error().message(),
      "planner: NUp { cols: 2, rows: 2, sheet_order: [] }: page count 4 cannot be extended to 12 slots and the overflow rule is Error");
  job.target_sheets = 1;
  EXPECT_EQ(nup_plan(job)->sheets.size(), 1u);
}

TEST(NUpPlanner, DuplexBacksContinueOnMirroredSlots) {
  auto job = nup_job(1, 2, {input(1, 4)});
  job.sheet.width_pt = 300;  // portrait: long-edge backs mirror across the width
  job.margins.left = 100;
  job.duplex = core::Duplex::LongEdge;
  auto p = nup_plan(job);
  ASSERT_EQ(p->sheets.size(), 1u);
  EXPECT_EQ(shown(p->sheets[0].front), (Pages{"1:1", "1:2"}));
  EXPECT_EQ(shown(p->sheets[0].back), (Pages{"1:3", "1:4"}));
  // The left margin of 100 leaves a slot 200 wide at x = 100. Mirrored across the 300 pt width, it
  // starts at 300 - 100 - 200 = 0 on the back.
  EXPECT_EQ(p->sheets[0].front[0].cell_rect_pt.x, 100);
  EXPECT_EQ(p->sheets[0].back[0].cell_rect_pt.x, 0);
  EXPECT_TRUE(p->warnings.empty());

  // Two pages fit on the front alone. The back is still planned, with two blank cells, and the
  // warning names the sheet.
  job.inputs[0].pages = 2;
  p = nup_plan(job);
  EXPECT_EQ(shown(p->sheets[0].back), (Pages{"-", "-"}));
  ASSERT_EQ(p->warnings.size(), 1u);
  EXPECT_EQ(p->warnings[0], PlanWarning(plan_warning::EmptyBackSide{1}));
}

// Each sheet takes its own group of pages in the order given, the group after the last
// one's: a file of 10 pages on sheets of 8 ends with the blanks of its last group.
TEST(NUpPlanner, EachSheetTakesTheNextPagesInItsOwnOrder) {
  auto job = nup_job(2, 2, {input(1, 10)});
  job.duplex = core::Duplex::LongEdge;
  // The first four entries fill the front, the last four the back, and each names a page within
  // the sheet's group, counted from 1. On the second sheet entries 1 and 2 mean pages 9 and 10, so
  // these land in the last slot of each side.
  job.imposition.kind = core::imposition::NUp{2, 2, {5, 4, 8, 1, 6, 3, 7, 2}};
  auto p = nup_plan(job);
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_EQ(p->sheets.size(), 2u);
  EXPECT_EQ(shown(p->sheets[0].front), (Pages{"1:5", "1:4", "1:8", "1:1"}));
  EXPECT_EQ(shown(p->sheets[0].back), (Pages{"1:6", "1:3", "1:7", "1:2"}));
  EXPECT_EQ(shown(p->sheets[1].front), (Pages{"-", "-", "-", "1:9"}));
  EXPECT_EQ(shown(p->sheets[1].back), (Pages{"-", "-", "-", "1:10"}));
  EXPECT_EQ(p->padded_pages, 6u);

  // An order that does not name each of the sheet's pages once is refused.
  for (const std::vector<std::uint32_t>& order : {std::vector<std::uint32_t>{1, 2, 3, 4},
                                                  {5, 4, 8, 1, 6, 3, 7, 7},
                                                  {0, 1, 2, 3, 4, 5, 6, 7},
                                                  {1, 2, 3, 4, 5, 6, 7, 9}}) {
    // The orders are, in turn, too short, with 7 twice, counted from 0, and with a 9 that no sheet
    // of 8 has.
    job.imposition.kind = core::imposition::NUp{2, 2, order};
    auto refused = nup_plan(job);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().message(), ::testing::EndsWith("must name each of its 8 pages once"));
  }
}

// With exactly two inputs the flow splits: each fills its own side, and the longer one sets the
// number of sheets. The 8 blanks are 1 on the first front, 4 on the second front and 3 on the
// second back.
TEST(NUpPlanner, DuplexWithTwoInputsPutsOneOnTheFrontsAndTwoOnTheBacks) {
  auto job = nup_job(2, 2, {input(1, 3), input(2, 5)});
  job.duplex = core::Duplex::LongEdge;
  auto p = nup_plan(job);
  ASSERT_EQ(p->sheets.size(), 2u);
  EXPECT_EQ(shown(p->sheets[0].front), (Pages{"1:1", "1:2", "1:3", "-"}));
  EXPECT_EQ(shown(p->sheets[0].back), (Pages{"2:1", "2:2", "2:3", "2:4"}));
  EXPECT_EQ(shown(p->sheets[1].front), (Pages{"-", "-", "-", "-"}));
  EXPECT_EQ(shown(p->sheets[1].back), (Pages{"2:5", "-", "-", "-"}));
  EXPECT_EQ(p->padded_pages, 8u);

  job.target_sheets = 3;
  EXPECT_EQ(nup_plan(job)->sheets.size(), 3u);

  job.imposition.overflow = P::Error;
  job.inputs[1].page_range = "1-5";
  EXPECT_EQ(nup_plan(job).error().message(),
            "planner: N-Up with Duplex and two inputs puts input 1 on the front and input 2 on the back, so both need "
            "the same page count: input 'in1.pdf' has 3 page(s), input 'in2.pdf' has 5 page(s) selected by the page "
            "range");
  // The range 1-5 now finds only three pages, so both inputs agree and the refusal comes from the
  // overflow rule instead of the comparison of counts.
  job.inputs[1].pages = 3;
  EXPECT_EQ(
      nup_plan(job).error().message(),
      "planner: NUp { cols: 2, rows: 2, sheet_order: [] }: page count 3 is not a multiple of 4 and the overflow rule is Error");
}

TEST(NUpPlanner, PinnedCellShowsItsPageOnEverySheet) {
  auto job = nup_job(2, 2, {input(1, 8), input(2, 1)});
  job.master_front.cells.resize(3);
  job.master_front.cells[2].is_manual_override = true;
  // The page in a cell's source counts from 0, so this shows as "2:1". Only three of the four
  // cells are listed; the last slot is planned all the same.
  job.master_front.cells[2].source = core::CellSource{testing::id_of(2), 0};
  auto p = nup_plan(job);
  ASSERT_EQ(p->sheets.size(), 3u);
  // The flow does not step around the pin: page 1:3 falls on the pinned slot and is not shown.
  // Input 2 also still flows, as the ninth page.
  EXPECT_EQ(shown(p->sheets[0].front), (Pages{"1:1", "1:2", "2:1", "1:4"}));
  EXPECT_EQ(shown(p->sheets[2].front), (Pages{"2:1", "-", "2:1", "-"}));
  EXPECT_TRUE(p->sheets[1].front[2].is_manual_override);
  EXPECT_FALSE(p->sheets[1].front[1].is_manual_override);
  // Nine pages in 12 slots leave three open, and the one under the pin is counted although it
  // shows a page.
  EXPECT_EQ(p->padded_pages, 3u);
}

// The only page goes to cell 0, so cell 1 is blank, yet its declared width of 300 pt is still
// checked against the 200 pt slot.
TEST(NUpPlanner, BlankCellsArePlacedTooAndCanFail) {
  auto job = nup_job(2, 1, {input(1, 1)});
  job.master_front.cells.resize(2);
  job.master_front.cells[1].rect_pt = {0, 0, 300, 300};
  EXPECT_EQ(nup_plan(job).error().message(),
            "planner: cell 1: declared size 300.00 x 300.00 pt (extent 300.00 x 300.00 pt with bleed) does not fit the "
            "grid slot 200.00 x 400.00 pt");
}

TEST(NUpPlanner, Refusals) {
  struct Case {
    core::Job job;
    std::string text;
  };
  auto booklet = nup_job(1, 1, {input(1, 1)});
  booklet.imposition.kind = core::imposition::Booklet{};
  auto cut = nup_job(1, 1, {input(1, 1)});
  cut.imposition.kind = core::imposition::CutStack{2, 3};
  auto huge = input(1, 1'000'001);
  // The 65536 x 65536 grid has 2^32 cells, which would wrap to 0 in 32 bits. The last two cases
  // keep each input within its own limit: one goes over by sheets in total, the other needs only
  // 500,000 sheets but ten cells on each.
  for (const Case& c : {
           Case{booklet, "NUpPlanner got wrong kind: Booklet"},
           Case{cut, "NUpPlanner got wrong kind: CutStack { cols: 2, rows: 3 }"},
           Case{nup_job(0, 2, {input(1, 1)}), "cols × rows must be at least 1"},
           Case{nup_job(65536, 65536, {input(1, 1)}), "a 65536 × 65536 grid has too many cells"},
           Case{nup_job(101, 100, {input(1, 1)}),
                "a 101 × 100 grid has 10100 cells per side; at most 10000 can be planned"},
           Case{nup_job(1, 1, {}), "no source pages"},
           Case{nup_job(1, 1, {input(1, 0)}), "no source pages"},
           Case{nup_job(1, 1, {huge}),
                "input 'in1.pdf' has 1000001 pages to plan; at most 1000000 pages of one input can be planned"},
           Case{nup_job(1, 1, {input(1, 1'000'000), input(2, 1)}),
                "the plan needs 1000001 sheets; at most 1000000 can be planned"},
           Case{nup_job(10, 1, std::vector(5, input(1, 1'000'000))),
                "the plan needs 5000000 placed cells; at most 4000000 can be planned"},
       }) {
    auto p = nup_plan(c.job);
    ASSERT_FALSE(p) << c.text;
    // Compares the whole error, built from the bare text; the "planner: " seen in the other tests
    // is added by message().
    EXPECT_EQ(p.error(), core::CoreError::planner(c.text));
  }
  // A target is held to the same sheet limit as the pages, even though this job has a single page.
  auto target = nup_job(1, 1, {input(1, 1)});
  target.target_sheets = 4'000'000'000u;
  EXPECT_EQ(nup_plan(target).error().message(),
            "planner: the plan needs 4000000000 sheets; at most 1000000 can be planned");
}

}  // namespace
}  // namespace folv::plan
