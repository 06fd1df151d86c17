/*
 * Checks cut-and-stack plans by working out what the finished pile reads like: the sheets are cut
 * along the grid, the stacks are laid one after another, and the pages must come out in order. The
 * tests build their jobs with stack_job on a 400 pt square sheet and plan them with
 * CutStackPlanner itself, without the factory. Cells are compared as "input:page" labels, with "-"
 * for a cell without a page. Incomplete sheets, a target sheet count, a pinned cell and the exact
 * refusal texts are covered too.
 */
#include "planner_cut_stack.hpp"

#include <gtest/gtest.h>

#include "plan_fixtures.hpp"

namespace folv::plan {
namespace {

using testing::input;
using testing::shown;
using Pages = std::vector<std::string>;
using P = core::OverflowPolicy;

// PadBlanks lets a page count that leaves cells open still plan; tests of the other rules
// overwrite it. The width of 400 is repeated as a plain number in cut_and_stack, so the two must
// change together.
core::Job stack_job(std::uint32_t cols, std::uint32_t rows, std::vector<core::Input> inputs) {
  core::Job job;
  job.sheet.width_pt = 400;
  job.sheet.height_pt = 400;
  job.imposition.kind = core::imposition::CutStack{cols, rows};
  job.imposition.overflow = P::PadBlanks;
  job.inputs = std::move(inputs);
  return job;
}

std::expected<Plan, core::CoreError> cut_stack_plan(const core::Job& job) { return CutStackPlanner().plan(job); }

// Cuts the printed pile along the grid and lays the stacks one after another in cell
// order, sheet 1 on top; a leaf reads its front, then the page behind it on the back.
Pages cut_and_stack(const Plan& plan) {
  Pages out;
  // The first sheet sets the cell count, so the plan needs at least one sheet and each sheet must
  // have as many front cells.
  const std::size_t cells = plan.sheets.front().front.size();
  // Cells are the outer loop because a whole stack is read before the next one. With 8 pages on 2
  // × 2, cell 0 gives 1:1 and 1:2 from the two sheets, then cell 1 gives 1:3 and 1:4.
  for (std::size_t e = 0; e < cells; ++e) {
    for (const auto& sheet : plan.sheets) {
      const PlacedCell& front = sheet.front[e];
      out.push_back(shown({front})[0]);
      if (sheet.back.empty()) continue;
      // The back cell whose rectangle lies behind the front one.
      for (const auto& back : sheet.back) {
        // Turning the leaf mirrors x across the sheet and keeps y: a front cell at x 0, 200 wide,
        // has its back at 400 - 0 - 200 = 200. If no back cell matches, nothing is added and the
        // caller's comparison fails on the missing page.
        const bool behind = back.cell_rect_pt.y == front.cell_rect_pt.y &&
                            back.cell_rect_pt.x == 400 - front.cell_rect_pt.x - front.cell_rect_pt.w;
        if (behind) out.push_back(shown({back})[0]);
      }
    }
  }
  return out;
}

TEST(CutStackPlanner, StacksGiveThePagesInOrder) {
  struct Case {
    std::uint32_t cols, rows, pages;
    bool duplex;
  };
  // The page counts fill their sheets exactly, so no blanks enter the sequence: 8 / 4 = 2 sheets,
  // 8 / (2 × 2 sides) = 2, 30 / 6 = 5 and 24 / (4 × 2 sides) = 3.
  for (const Case& c : {Case{2, 2, 8, false}, Case{2, 1, 8, true}, Case{3, 2, 30, false}, Case{2, 2, 24, true}}) {
    auto job = stack_job(c.cols, c.rows, {input(1, c.pages)});
    if (c.duplex) job.duplex = core::Duplex::LongEdge;
    auto p = cut_stack_plan(job);
    ASSERT_TRUE(p) << p.error().message();
    Pages expected;
    for (std::uint32_t k = 1; k <= c.pages; ++k) expected.push_back("1:" + std::to_string(k));
    EXPECT_EQ(cut_and_stack(*p), expected) << c.cols << "x" << c.rows << " " << c.pages;
    EXPECT_EQ(p->total_pages_used, c.pages);
  }
}

TEST(CutStackPlanner, SheetsOfTheStackOrder) {
  // Two sheets make each stack two pages deep, so neighbouring cells on a sheet are two pages
  // apart.
  auto p = cut_stack_plan(stack_job(2, 2, {input(1, 8)}));
  ASSERT_TRUE(p);
  ASSERT_EQ(p->sheets.size(), 2u);
  EXPECT_EQ(shown(p->sheets[0].front), (Pages{"1:1", "1:3", "1:5", "1:7"}));
  EXPECT_EQ(shown(p->sheets[1].front), (Pages{"1:2", "1:4", "1:6", "1:8"}));

  // A duplex leaf takes two pages, so a stack of two leaves holds four and the second cell starts
  // at 1:5.
  auto duplex = stack_job(2, 1, {input(1, 8)});
  duplex.duplex = core::Duplex::LongEdge;
  p = cut_stack_plan(duplex);
  ASSERT_TRUE(p);
  EXPECT_EQ(shown(p->sheets[0].front), (Pages{"1:1", "1:5"}));
  EXPECT_EQ(shown(p->sheets[0].back), (Pages{"1:2", "1:6"}));
  EXPECT_EQ(shown(p->sheets[1].front), (Pages{"1:3", "1:7"}));
  EXPECT_EQ(shown(p->sheets[1].back), (Pages{"1:4", "1:8"}));
  EXPECT_EQ(p->sheets[0].back[0].cell_rect_pt.x, 200);  // behind page 1
  EXPECT_TRUE(p->warnings.empty());
}

TEST(CutStackPlanner, OverflowRulesCompleteTheSheets) {
  struct Case {
    P rule;
    Pages sheet1, sheet2;
    std::uint32_t padded;
  };
  // Five pages need two sheets, which leaves entries 6 to 8 open. In stack order these are cell 2
  // of sheet 2 and then cell 3 of both sheets, so CyclePages puts 1:1, 1:2 and 1:3 there.
  for (const Case& c : {Case{P::PadBlanks, {"1:1", "1:3", "1:5", "-"}, {"1:2", "1:4", "-", "-"}, 3},
                        Case{P::RepeatLast, {"1:1", "1:3", "1:5", "1:5"}, {"1:2", "1:4", "1:5", "1:5"}, 0},
                        Case{P::CyclePages, {"1:1", "1:3", "1:5", "1:2"}, {"1:2", "1:4", "1:1", "1:3"}, 0}}) {
    auto job = stack_job(2, 2, {input(1, 5)});
    job.imposition.overflow = c.rule;
    auto p = cut_stack_plan(job);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->sheets.size(), 2u);
    EXPECT_EQ(shown(p->sheets[0].front), c.sheet1);
    EXPECT_EQ(shown(p->sheets[1].front), c.sheet2);
    EXPECT_EQ(p->padded_pages, c.padded);
  }
  // Completing the sheet ignores the repeat pages, so Error still fails.
  auto job = stack_job(2, 2, {input(1, 5)});
  job.inputs[0].repeat_when_exhausted = true;
  job.imposition.overflow = P::Error;
  EXPECT_EQ(
      cut_stack_plan(job).error().message(),
      "planner: CutStack { cols: 2, rows: 2 }: page count 5 is not a multiple of 4 and the overflow rule is Error");
}

TEST(CutStackPlanner, TargetSheetsSpreadTheExtraEntriesOverAllSheets) {
  auto job = stack_job(2, 2, {input(1, 8)});
  // Four sheets of four cells give 16 entries in stacks four deep. Pages 1 to 4 and 5 to 8 fill
  // two stacks, and the other two stay blank on every sheet.
  job.target_sheets = 4;
  auto p = cut_stack_plan(job);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->sheets.size(), 4u);
  EXPECT_EQ(shown(p->sheets[0].front), (Pages{"1:1", "1:5", "-", "-"}));
  EXPECT_EQ(p->padded_pages, 8u);

  // The input now supplies entries 9 to 16 by starting over, so nothing is left for the Error rule
  // to refuse.
  job.inputs[0].repeat_when_exhausted = true;
  job.imposition.overflow = P::Error;
  p = cut_stack_plan(job);
  ASSERT_TRUE(p);
  EXPECT_EQ(shown(p->sheets[0].front), (Pages{"1:1", "1:5", "1:1", "1:5"}));
  EXPECT_EQ(p->padded_pages, 0u);

  job.inputs[0].repeat_when_exhausted = false;
  EXPECT_EQ(cut_stack_plan(job).error().message(),
            "planner: CutStack { cols: 2, rows: 2 }: page count 8 cannot be extended to 16 slots and the overflow rule "
            "is Error");
}

TEST(CutStackPlanner, PinnedCellReplacesItsStackEntry) {
  auto job = stack_job(2, 1, {input(1, 4)});
  job.master_front.cells.resize(2);
  job.master_front.cells[1].rotation_deg = -1;
  job.master_front.cells[1].is_manual_override = true;
  // The page index counts from 0, so this pins 1:1.
  job.master_front.cells[1].source = core::CellSource{testing::id_of(1), 0};
  auto p = cut_stack_plan(job);
  ASSERT_TRUE(p);
  // Cell 1 would have held 1:3 and 1:4. The pin takes its place on both sheets, and the stack in
  // cell 0 does not shift.
  EXPECT_EQ(shown(p->sheets[0].front), (Pages{"1:1", "1:1"}));
  EXPECT_EQ(shown(p->sheets[1].front), (Pages{"1:2", "1:1"}));
  EXPECT_TRUE(p->sheets[1].front[1].is_manual_override);
}

TEST(CutStackPlanner, Refusals) {
  auto none = stack_job(2, 2, {});
  EXPECT_EQ(cut_stack_plan(none).error().message(), "planner: no inputs");
  EXPECT_EQ(cut_stack_plan(stack_job(2, 2, {input(1, 0), input(2, 0)})).error().message(), "planner: no source pages");
  EXPECT_EQ(cut_stack_plan(stack_job(0, 2, {input(1, 1)})).error().message(),
            "planner: cols × rows must be at least 1");
  EXPECT_EQ(cut_stack_plan(stack_job(101, 100, {input(1, 1)})).error().message(),
            "planner: a 101 × 100 grid has 10100 cells per side; at most 10000 can be planned");
  auto huge = stack_job(100, 100, {input(1, 1)});
  // The 100 × 100 grid is just within the limit per side, so the total is what fails: 400 sheets
  // would make exactly 4000000 cells, and 401 is the first count above it.
  huge.target_sheets = 401;
  EXPECT_EQ(cut_stack_plan(huge).error().message(),
            "planner: the plan needs 4010000 placed cells; at most 4000000 can be planned");
}

}  // namespace
}  // namespace folv::plan
