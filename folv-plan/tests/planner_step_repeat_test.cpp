/*
 * Checks StepRepeatPlanner, which fills every cell of a grid with one chosen page and repeats that
 * layout for the number of target sheets. Jobs come from repeat_job, go through step_repeat_plan,
 * and are judged by the pages shown, the cell rectangles and the exact refusal texts. The cases
 * cover how the back page is found under duplex, how a page range changes the messages, the size
 * limits, and a cell pinned to a page of its own.
 */
#include "planner_step_repeat.hpp"

#include <gtest/gtest.h>

#include "plan_fixtures.hpp"

namespace folv::plan {
namespace {

using testing::input;
using testing::shown;
using Pages = std::vector<std::string>;

// source_page is 1-based and refers to the first input. The sheet is 300 × 400 pt and no margins
// are set here, so a 3 × 4 grid has cells of 100 × 100 pt.
core::Job repeat_job(std::uint32_t cols, std::uint32_t rows, std::uint32_t source_page,
                     std::vector<core::Input> inputs) {
  core::Job job;
  job.sheet.width_pt = 300;
  job.sheet.height_pt = 400;
  job.imposition.kind = core::imposition::StepRepeat{cols, rows, source_page};
  job.imposition.overflow = core::OverflowPolicy::PadBlanks;
  job.inputs = std::move(inputs);
  return job;
}

std::expected<Plan, core::CoreError> step_repeat_plan(const core::Job& job) { return StepRepeatPlanner().plan(job); }

TEST(StepRepeatPlanner, OnePageInEveryCell) {
  auto p = step_repeat_plan(repeat_job(3, 4, 2, {input(1, 2)}));
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_EQ(p->sheets.size(), 1u);
  EXPECT_EQ(shown(p->sheets[0].front), Pages(12, "1:2"));
  EXPECT_TRUE(p->sheets[0].back.empty());
  // Cells are numbered from the top left, row by row: index 11 is the third column of the fourth
  // row, hence x = 200 and y = 0.
  EXPECT_EQ(p->sheets[0].front[11].cell_index, 11u);
  EXPECT_EQ(p->sheets[0].front[11].cell_rect_pt.x, 200);  // bottom right
  EXPECT_EQ(p->sheets[0].front[11].cell_rect_pt.y, 0);
  // Counts distinct source pages, not placements: one page fills twelve cells.
  EXPECT_EQ(p->total_pages_used, 1u);
  EXPECT_EQ(p->padded_pages, 0u);
  EXPECT_TRUE(p->warnings.empty());
}

TEST(StepRepeatPlanner, DuplexBackPage) {
  // Two inputs: page 1 of the second behind every cell, on the mirrored slots.
  auto two = repeat_job(2, 1, 1, {input(1, 1), input(2, 3)});
  two.duplex = core::Duplex::LongEdge;
  auto p = step_repeat_plan(two);
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(shown(p->sheets[0].back), (Pages{"2:1", "2:1"}));
  // The first front cell spans 0 to 150; mirrored on the 300 pt width, its back starts at 300 -
  // 150 = 150.
  EXPECT_EQ(p->sheets[0].back[0].cell_rect_pt.x, 150);
  EXPECT_TRUE(p->warnings.empty());

  // One input: the next page, which must exist.
  auto one = repeat_job(2, 1, 1, {input(1, 2)});
  one.duplex = core::Duplex::ShortEdge;
  p = step_repeat_plan(one);
  ASSERT_TRUE(p);
  EXPECT_EQ(shown(p->sheets[0].back), (Pages{"1:2", "1:2"}));

  // The front takes page 2, the last one, so with a single input the back would need page 3.
  auto missing = repeat_job(3, 4, 2, {input(1, 2)});
  missing.duplex = core::Duplex::LongEdge;
  EXPECT_EQ(step_repeat_plan(missing).error().message(),
            "planner: StepRepeat with Duplex needs a back page: page 3 of input 'in1.pdf' does not exist (it has 2 "
            "page(s))");
  // The count is still 2, but it now comes from the page range, and the message has to say so.
  missing.inputs[0].page_range = "1-2";
  EXPECT_EQ(step_repeat_plan(missing).error().message(),
            "planner: StepRepeat with Duplex needs a back page: page 3 of input 'in1.pdf' does not exist (the page "
            "range selects 2 page(s))");
}

TEST(StepRepeatPlanner, SourcePageOutsideTheFirstInput) {
  // The second input's nine pages do not widen the allowed range, which is that of the first input
  // alone.
  EXPECT_EQ(step_repeat_plan(repeat_job(2, 2, 0, {input(1, 2), input(2, 9)})).error().message(),
            "planner: StepRepeat source_page 0 is outside input 'in1.pdf' (1..=2 pages)");
  auto ranged = repeat_job(2, 2, 3, {input(1, 2)});
  ranged.inputs[0].page_range = "4,6";
  EXPECT_EQ(step_repeat_plan(ranged).error().message(),
            "planner: StepRepeat source_page 3 is outside input 'in1.pdf' (1..=2 pages selected by the page range)");
}

TEST(StepRepeatPlanner, TargetSheetsRepeatTheLayout) {
  auto job = repeat_job(2, 2, 1, {input(1, 1)});
  job.target_sheets = 5;
  auto p = step_repeat_plan(job);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->sheets.size(), 5u);
  EXPECT_EQ(p->sheets[4].index, 5u);
  EXPECT_EQ(shown(p->sheets[4].front), Pages(4, "1:1"));
  // Zero target sheets still gives one sheet, not an empty plan.
  job.target_sheets = 0;
  EXPECT_EQ(step_repeat_plan(job)->sheets.size(), 1u);

  // Copies are bounded before any sheet is made.
  job.target_sheets = 1'000'001;
  EXPECT_EQ(step_repeat_plan(job).error().message(),
            "planner: the plan needs 1000001 sheets; at most 1000000 can be planned");
  // The sheet count is exactly at its limit and passes; 3 × 2 cells on each of 1,000,000 sheets is
  // what goes over.
  auto wide = repeat_job(3, 2, 1, {input(1, 1)});
  wide.target_sheets = 1'000'000;
  EXPECT_EQ(step_repeat_plan(wide).error().message(),
            "planner: the plan needs 6000000 placed cells; at most 4000000 can be planned");
}

TEST(StepRepeatPlanner, PinnedCellShowsItsOwnPage) {
  auto job = repeat_job(2, 1, 1, {input(1, 3)});
  job.master_front.cells.resize(2);
  job.master_front.cells[1].rotation_deg = -1;
  job.master_front.cells[1].is_manual_override = true;
  // The page in a cell's source counts from zero, unlike source_page: 2 is shown as page 3.
  job.master_front.cells[1].source = core::CellSource{testing::id_of(1), 2};
  auto p = step_repeat_plan(job);
  ASSERT_TRUE(p);
  EXPECT_EQ(shown(p->sheets[0].front), (Pages{"1:1", "1:3"}));
  EXPECT_FALSE(p->sheets[0].front[0].is_manual_override);
  EXPECT_TRUE(p->sheets[0].front[1].is_manual_override);
}

TEST(StepRepeatPlanner, GridRefusals) {
  EXPECT_EQ(step_repeat_plan(repeat_job(0, 3, 1, {input(1, 1)})).error().message(),
            "planner: cols × rows must be at least 1");
  // 65536 × 65536 is 2^32, which wraps to 0 in 32 bits. The refusal must name the oversized grid
  // and not take it for an empty one.
  EXPECT_EQ(step_repeat_plan(repeat_job(65536, 65536, 1, {input(1, 1)})).error().message(),
            "planner: a 65536 × 65536 grid has too many cells");
  EXPECT_EQ(step_repeat_plan(repeat_job(1, 1, 1, {input(1, 0)})).error().message(), "planner: no source pages");
  auto wrong = repeat_job(1, 1, 1, {input(1, 1)});
  wrong.imposition.kind = core::imposition::CutStack{2, 3};
  EXPECT_EQ(step_repeat_plan(wrong).error().message(),
            "planner: StepRepeatPlanner got wrong kind: CutStack { cols: 2, rows: 3 }");
}

}  // namespace
}  // namespace folv::plan
