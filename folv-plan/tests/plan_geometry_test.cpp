#include "folv/plan/plan_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace folv::plan {
namespace {

PlacedCell cell(std::uint32_t index, core::Rect rect, Transform t = {}) {
  PlacedCell c;
  c.cell_index = index;
  c.cell_rect_pt = rect;
  c.transform = t;
  return c;
}

Plan one_side(std::vector<PlacedCell> front) {
  Plan plan;
  plan.sheet_size_pt = {100, 100};
  PlannedSheet sheet;
  sheet.index = 2;
  sheet.front = std::move(front);
  plan.sheets.push_back(std::move(sheet));
  return plan;
}

std::vector<std::string> messages(const Plan& plan) {
  std::vector<std::string> out;
  for (const auto& issue : check_plan_geometry(plan).issues) {
    EXPECT_TRUE(issue.error);
    out.push_back(issue.message);
  }
  return out;
}

using Messages = std::vector<std::string>;

TEST(PlanGeometry, SheetSizeAloneWhenBroken) {
  Plan plan = one_side({cell(0, {0, 0, std::nan(""), 1})});
  plan.sheet_size_pt = {0, 1190.55};
  const auto issues = check_plan_geometry(plan).issues;
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].message, "resolved sheet size 0 x 1190.55 pt is not positive and finite");
  EXPECT_FALSE(issues[0].page);
}

TEST(PlanGeometry, Transforms) {
  struct Case {
    Transform t;
    const char* fault;  // null: passes
  };
  const double nan = std::nan("");
  for (const Case& c : {Case{{0, 0.5, -0.5, 0, 0, 0}, nullptr}, Case{{1, 0, 0, -1, 0, 0}, nullptr},
                        Case{{1, 0, 0, 1.0000005, 0, 0}, nullptr},
                        Case{{1, 0, 0, 1.000002, 0, 0}, "transform is not a uniform scale with rotation/mirror"},
                        Case{{1, 0, 0.5, 1, 0, 0}, "transform is not a uniform scale with rotation/mirror"},
                        Case{{0, 0, 0, 0, 5, 5}, "transform scale is zero"},
                        Case{{1, 0, 0, 1, nan, 0}, "transform has a non-finite component"}}) {
    const auto found = messages(one_side({cell(3, {0, 0, 10, 10}, c.t)}));
    if (!c.fault) EXPECT_TRUE(found.empty()) << c.t.d;
    else EXPECT_EQ(found, Messages{std::string("sheet 2 front cell 3: ") + c.fault});
  }
}

TEST(PlanGeometry, CellRectangles) {
  EXPECT_TRUE(messages(one_side({cell(0, {-0.005, 0, 10, 10}), cell(1, {90.005, 90, 10, 10})})).empty());
  EXPECT_EQ(messages(one_side({cell(0, {90.02, 0, 10, 10})})),
            Messages{"sheet 2 front cell 0: cell rect (90.02, 0.00, 10.00 x 10.00) lies outside the 100.00 x 100.00 pt sheet"});
  EXPECT_EQ(messages(one_side({cell(4, {0, 0, std::nan(""), 5}), cell(5, {0, 0, 5, 5})})),
            Messages{"sheet 2 front cell 4: cell rect (0, 0, NaN x 5) is not finite with positive size"});
  PlacedCell hidden = cell(6, {-50, -50, -1, 200});
  hidden.hidden = true;
  EXPECT_TRUE(messages(one_side({hidden, cell(7, {0, 0, 10, 10})})).empty());
}

TEST(PlanGeometry, OverlapsInCellOrderPerSide) {
  EXPECT_TRUE(messages(one_side({cell(0, {0, 0, 10, 10}), cell(1, {10, 0, 10, 10})})).empty());
  EXPECT_TRUE(messages(one_side({cell(0, {0, 0, 10, 10}), cell(1, {9, 9.5, 10, 10})})).empty());  // 0.5 pt²
  Plan plan = one_side({cell(0, {50, 0, 10, 10}), cell(1, {0, 0, 10, 10}), cell(2, {9, 9.4, 42, 10})});
  plan.sheets[0].back = {cell(8, {0, 0, 10, 10}), cell(9, {5, 5, 10, 10})};
  EXPECT_EQ(messages(plan), (Messages{"sheet 2 front: cells 0 and 2 overlap by 0.6 pt²",
                                      "sheet 2 front: cells 1 and 2 overlap by 0.6 pt²",
                                      "sheet 2 back: cells 8 and 9 overlap by 25.0 pt²"}));
}

TEST(PlanGeometry, CountsEveryFindingButMakesOnlyTheFirstFew) {
  // 2,999 cells on one spot: 4,495,501 overlapping pairs, far too many to keep.
  std::vector<PlacedCell> cells;
  for (std::uint32_t k = 0; k < 3000; ++k) cells.push_back(cell(k, {0, 0, 10, 10}));
  cells[2999].cell_rect_pt.x = 95;  // outside the sheet, found before any overlap of its side
  const GeometryFindings found = check_plan_geometry(one_side(std::move(cells)), 3);
  EXPECT_EQ(found.count, 1u + 2999u * 2998u / 2);
  ASSERT_EQ(found.issues.size(), 3u);
  EXPECT_EQ(found.issues[0].message,
            "sheet 2 front cell 2999: cell rect (95.00, 0.00, 10.00 x 10.00) lies outside the 100.00 x 100.00 pt sheet");
  EXPECT_EQ(found.issues[1].message, "sheet 2 front: cells 0 and 1 overlap by 100.0 pt²");
  EXPECT_EQ(found.issues[2].message, "sheet 2 front: cells 0 and 2 overlap by 100.0 pt²");
}

}  // namespace
}  // namespace folv::plan
