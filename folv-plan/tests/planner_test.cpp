#include "folv/plan/planner.hpp"

#include <gtest/gtest.h>

#include "plan_fixtures.hpp"

namespace folv::plan {
namespace {

using testing::input;

TEST(MakePlanner, ChoosesByBindingFirstAndKindSecond) {
  struct Case {
    core::Binding binding;
    core::ImpositionKind kind;
    const char* refusal;  // null: plans as n-up
  };
  using namespace core;
  for (const Case& c : {
           Case{binding::None{}, imposition::NUp{2, 2}, nullptr},
           Case{binding::SaddleStitch{}, imposition::NUp{2, 2}, nullptr},
       }) {
    auto job = testing::nup_job(2, 2, {input(1, 4)});
    job.binding = c.binding;
    job.imposition.kind = c.kind;
    auto p = make_planner(job)->plan(job);
    if (c.refusal) EXPECT_EQ(p.error(), CoreError::planner(c.refusal));
    else EXPECT_EQ(p->sheets.size(), 1u);
  }
}

TEST(MakePlanner, TheChainAppliesRangesOrientationGeometryAndHiddenCells) {
  // Portrait pages on a landscape sheet: with Auto the portrait sheet wins (two pages
  // fill it best), the range picks pages 3 and 4 and the hidden cell blanks page 4.
  auto job = testing::nup_job(1, 2, {input(1, 6, 100, 140)});
  job.sheet.width_pt = 300;
  job.sheet.height_pt = 200;
  job.orientation = core::Orientation::Auto;
  job.imposition.page_range = "3-4";
  job.master_front.cells.resize(2);
  job.master_front.cells[1].hidden = true;
  auto p = make_planner(job)->plan(job);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->sheet_size_pt.w, 200);
  EXPECT_EQ(testing::shown(p->sheets[0].front), (std::vector<std::string>{"1:3", "-"}));
  EXPECT_TRUE(p->sheets[0].front[1].hidden);

  job.master_front.cells[0].rect_override_pt = core::Rect{-20, 0, 100, 100};  // off the sheet
  EXPECT_TRUE(
      make_planner(job)->plan(job).error().message().starts_with("planner: the sheets cannot be printed as laid out"));
}

}  // namespace
}  // namespace folv::plan
