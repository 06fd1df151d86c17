/*
 * Checks the geometry below the planners: the rectangle left inside the margins, its division into
 * a grid or into two spread halves, and the cell overrides of the back master. Coordinates start
 * at the bottom left with y growing upwards, so the top row has the larger y. Gutters are taken
 * off before the rest is divided, and sizes that leave no room give an error, not an empty
 * rectangle.
 */
#include "sheet_grid.hpp"

#include <gtest/gtest.h>

#include "plan_fixtures.hpp"

namespace folv::plan {
namespace {

using testing::input;

void expect_rect(const core::Rect& r, core::Rect want) {
  EXPECT_DOUBLE_EQ(r.x, want.x);
  EXPECT_DOUBLE_EQ(r.y, want.y);
  EXPECT_DOUBLE_EQ(r.w, want.w);
  EXPECT_DOUBLE_EQ(r.h, want.h);
}

TEST(SheetGrid, SlotsInRowMajorOrderFromTheTop) {
  // Each cell is (100 - 10) / 2 = 45 wide and high, so the second column and the upper row start
  // at 45 + 10 = 55.
  auto slots = grid_geometry({0, 0, 100, 100}, 2, 2, 10, 10);
  ASSERT_TRUE(slots);
  ASSERT_EQ(slots->size(), 4u);
  expect_rect((*slots)[0], {0, 55, 45, 45});
  expect_rect((*slots)[1], {55, 55, 45, 45});
  expect_rect((*slots)[2], {0, 0, 45, 45});
  expect_rect((*slots)[3], {55, 0, 45, 45});
  // Zero columns are treated as one, giving 1 × 3 slots.
  auto zero_cols = grid_geometry({0, 0, 90, 90}, 0, 3, 0, 0);
  ASSERT_TRUE(zero_cols);
  EXPECT_EQ(zero_cols->size(), 3u);
}

TEST(SheetGrid, Errors) {
  struct Case {
    std::uint32_t cols, rows;
    double gh, gv;
    const char* text;
  };
  for (const Case& c : {
           // 65536 × 65536 is 2^32, one more than 32 bits can hold, so a product taken in 32 bits
           // would wrap to 0.
           Case{65536, 65536, 0, 0, "planner: a 65536 × 65536 grid has too many cells"},
           Case{3, 1, 60, 0, "planner: horizontal gutter (60pt × 2 gaps) exceeds usable width (100.0pt)"},
           Case{1, 2, 0, 100.5, "planner: vertical gutter (100.5pt × 1 gaps) exceeds usable height (100.0pt)"},
       }) {
    auto slots = grid_geometry({0, 0, 100, 100}, c.cols, c.rows, c.gh, c.gv);
    ASSERT_FALSE(slots);
    EXPECT_EQ(slots.error().message(), c.text);
  }
}

TEST(SheetGrid, UsableRectTakesTheLargerMarginAndCanBeCentred) {
  core::Job job = testing::nup_job(1, 1, {});
  job.margins = {10, 20, 30, 40};
  // Each side takes the larger of the two margins: the top becomes max(10, 15) = 15 and the height
  // 400 - 15 - 30 = 355. The NaN is ignored and the bottom stays 30.
  job.sheet.printable_margins_pt = {15, 0, std::nan(""), 0};
  expect_rect(usable_rect(job), {40, 30, 340, 355});
  // Centring keeps the size and moves only the origin: (400 - 340) / 2 = 30 and (400 - 355) / 2 =
  // 22.5.
  job.gripper_anchor = core::GripperAnchor::PaperCentre;
  expect_rect(usable_rect(job), {30, 22.5, 340, 355});
}

TEST(SheetGrid, UsableAreaHalves) {
  struct Case {
    core::BindingAxis axis;
    core::ReadingDirection direction;
    std::vector<core::Input> inputs;
    bool stacked;
    core::Rect first;
  };
  const auto landscape = input(1, 1, 200, 100);
  const auto portrait = input(2, 1, 100, 200);
  const auto square = input(3, 1, 100, 100);
  using A = core::BindingAxis;
  using D = core::ReadingDirection;
  // Each half is (400 - 10) / 2 = 195. Under Auto, one landscape and one portrait page stay side
  // by side, while two landscape pages and a square one are stacked. Right-to-left reading puts
  // the first half on the right, or at the bottom when stacked.
  for (const Case& c : {
           Case{A::Auto, D::Ltr, {landscape, portrait}, false, {0, 0, 195, 400}},
           Case{A::Auto, D::Ltr, {landscape, landscape, square}, true, {0, 205, 400, 195}},
           Case{A::Vertical, D::Rtl, {}, false, {205, 0, 195, 400}},
           Case{A::Horizontal, D::Rtl, {}, true, {0, 0, 400, 195}},
       }) {
    core::Job job = testing::nup_job(1, 1, c.inputs);
    job.gutter = {10, 10};
    job.binding_axis = c.axis;
    job.reading_direction = c.direction;
    auto halves = usable_area(job);
    ASSERT_TRUE(halves);
    EXPECT_EQ(halves->stacked, c.stacked);
    expect_rect(halves->first, c.first);
  }
}

TEST(SheetGrid, UsableAreaErrors) {
  core::Job job = testing::nup_job(1, 1, {});
  // The margins take 500 of 400 points; the message shows the width as 0.0, not as -100.
  job.margins = {0, 250, 0, 250};
  EXPECT_EQ(usable_area(job).error().message(), "planner: margins leave no usable area on the sheet (0.0 x 400.0 pt)");
  job.margins = {};
  job.binding_axis = core::BindingAxis::Vertical;
  job.gutter.h = 400;
  EXPECT_EQ(usable_area(job).error().message(),
            "planner: horizontal gutter (400pt) exceeds usable width (400.0pt): spread cell width is 0.0pt");
}

TEST(SheetGrid, BackMasterMirrorsOverridesOfTheFrontOnlyWithDuplex) {
  core::Job job = testing::nup_job(1, 1, {});
  job.sheet.width_pt = 300;
  core::CellDef cell;
  cell.rect_override_pt = core::Rect{10, 20, 100, 50};
  job.master_front.cells = {cell};
  // On this 300 × 400 sheet a long-edge turn mirrors x: 300 - 10 - 100 = 190. A short-edge turn
  // mirrors y: 400 - 20 - 50 = 330.
  expect_rect(*back_master(job, std::nullopt).cells[0].rect_override_pt, {10, 20, 100, 50});
  expect_rect(*back_master(job, core::Duplex::LongEdge).cells[0].rect_override_pt, {190, 20, 100, 50});
  // A back master of its own is used as it stands; marking it as derived brings the mirroring
  // back.
  job.master_back = job.master_front;
  expect_rect(*back_master(job, core::Duplex::LongEdge).cells[0].rect_override_pt, {10, 20, 100, 50});
  job.back_is_derived = true;
  expect_rect(*back_master(job, core::Duplex::ShortEdge).cells[0].rect_override_pt, {10, 330, 100, 50});
}

}  // namespace
}  // namespace folv::plan
