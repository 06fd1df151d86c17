/*
 * Tests the check of a finished plan's geometry and the limiting of bleed between neighbouring
 * trims, mostly on plans built by hand rather than by a planner. Small helpers make cells and wrap
 * them in a sheet, and the reported messages are compared whole, so their wording, order and
 * number format are held fixed too. The bleed tests change a vector of cells in place and read
 * back the bleeds and rectangles; the last one plans a real two-page job to show that the limit
 * takes effect there as well.
 */
#include "folv/plan/plan_geometry.hpp"

#include "folv/plan/planner.hpp"
#include "plan_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <tuple>

namespace folv::plan {
namespace {

// Leaves the source unset, so findings name the cell by its index; the test of pages cut off at
// the sheet edges uses printed() instead.
PlacedCell cell(std::uint32_t index, core::Rect rect, Transform t = {}) {
  PlacedCell c;
  c.cell_index = index;
  c.cell_rect_pt = rect;
  c.transform = t;
  return c;
}

// The sheet is at position 0 of the plan but has index 2, so the messages prove that they quote
// the index and not the position. The back stays empty until a test fills it.
Plan one_side(std::vector<PlacedCell> front) {
  Plan plan;
  plan.sheet_size_pt = {100, 100};
  PlannedSheet sheet;
  sheet.index = 2;
  sheet.front = std::move(front);
  plan.sheets.push_back(std::move(sheet));
  return plan;
}

// Keeps the order in which the check reports, which the overlap tests depend on. An issue that is
// not an error fails the calling test, although its text is still returned.
std::vector<std::string> messages(const Plan& plan) {
  std::vector<std::string> out;
  for (const auto& issue : check_plan_geometry(plan).issues) {
    EXPECT_TRUE(issue.error);
    out.push_back(issue.message);
  }
  return out;
}

using Messages = std::vector<std::string>;

// The NaN width of the cell would be a finding of its own, but a broken sheet size is reported
// alone, without findings about cells measured against it.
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
  // The first two cases are a quarter turn at half scale and a mirror image, both allowed. The
  // next two bracket the tolerance: axes that differ by 0.0000005 pass, by 0.000002 they fail. An
  // all-zero scale gets its own message, although its two axes are equal.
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
  // Within 0.1 mm (0.28 pt) of the sheet counts as on it.
  EXPECT_TRUE(messages(one_side({cell(0, {-0.25, 0, 10, 10}), cell(1, {90.25, 90, 10, 10})})).empty());
  // The right edge is at 90.3 + 10 = 100.3 pt, just over the 0.28 pt allowance; the cell that
  // passed above ended at 100.25.
  EXPECT_EQ(
      messages(one_side({cell(0, {90.3, 0, 10, 10})})),
      Messages{
          "sheet 2 front cell 0: cell rect (90.30, 0.00, 10.00 x 10.00) lies outside the 100.00 x 100.00 pt sheet"});
  // Both cells start at the same corner, yet one message is expected: a rectangle that is not
  // finite takes no part in the overlap findings.
  EXPECT_EQ(messages(one_side({cell(4, {0, 0, std::nan(""), 5}), cell(5, {0, 0, 5, 5})})),
            Messages{"sheet 2 front cell 4: cell rect (0, 0, NaN x 5) is not finite with positive size"});
  // Off the sheet and of negative width, this cell would fail twice over if hidden cells were
  // checked.
  PlacedCell hidden = cell(6, {-50, -50, -1, 200});
  hidden.hidden = true;
  EXPECT_TRUE(messages(one_side({hidden, cell(7, {0, 0, 10, 10})})).empty());
}

TEST(PlanGeometry, OverlapsInCellOrderPerSide) {
  // Touching edges are no overlap. The next pair shares a corner of 1 x 0.5 pt, which passes,
  // while the corners of 1 x 0.6 pt further down are reported.
  EXPECT_TRUE(messages(one_side({cell(0, {0, 0, 10, 10}), cell(1, {10, 0, 10, 10})})).empty());
  EXPECT_TRUE(messages(one_side({cell(0, {0, 0, 10, 10}), cell(1, {9, 9.5, 10, 10})})).empty());  // 0.5 pt²
  // Pages that reach less than 0.1 mm into each other along a whole edge are clear of it.
  EXPECT_TRUE(messages(one_side({cell(0, {0, 0, 100, 10}), cell(1, {0, 9.8, 100, 10})})).empty());
  // Cell 2 spans x from 9 to 51 and so meets both others. Cell 0 lies to the right of cell 1, so a
  // report from left to right would swap the two messages; the order must follow the cells.
  Plan plan = one_side({cell(0, {50, 0, 10, 10}), cell(1, {0, 0, 10, 10}), cell(2, {9, 9.4, 42, 10})});
  // Cell 8 covers the same spot as front cell 1 without a finding, because each side is compared
  // only with itself.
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
  // The 3 caps the issues that are kept, not the count. The 2999 cells on one spot give 2999 x
  // 2998 / 2 pairs, and the cell moved to x = 95 adds one finding but overlaps none of them.
  const GeometryFindings found = check_plan_geometry(one_side(std::move(cells)), 3);
  EXPECT_EQ(found.count, 1u + 2999u * 2998u / 2);
  ASSERT_EQ(found.issues.size(), 3u);
  EXPECT_EQ(
      found.issues[0].message,
      "sheet 2 front cell 2999: cell rect (95.00, 0.00, 10.00 x 10.00) lies outside the 100.00 x 100.00 pt sheet");
  EXPECT_EQ(found.issues[1].message, "sheet 2 front: cells 0 and 1 overlap by 100.0 pt²");
  EXPECT_EQ(found.issues[2].message, "sheet 2 front: cells 0 and 2 overlap by 100.0 pt²");
}

// A printed cell with trim `t` and 9 pt of bleed on every side, all supplied by the fill.
PlacedCell printed(core::Rect t) {
  // The cell rectangle is not set here: the caller sets it, or limit_bleed_to_neighbours works it
  // out from the trim and the bleed.
  PlacedCell c;
  c.source = PageRef{testing::id_of(1), 1};
  c.trim_rect_pt = t;
  c.effective_bleed = {9, 9, 9, 9};
  c.bleed = {9, 9, 9, 9};
  return c;
}

// A page whose trim the sheet cuts off is refused whatever the plan warns about its block;
// bleed that runs off a block the plan warns about is let be.
TEST(PlanGeometry, PagesCutOffByTheSheetEdges) {
  constexpr double mm = 72 / 25.4;
  struct Case {
    const char* name;
    core::Rect trim;
    bool block_warned;
    bool back;
    Messages found;
  };
  // Messages about a cut page count cells from 1, so index 0 reads as "cell 1", while the cell
  // rect message prints the index itself. The case off the right and the top has no block warning,
  // yet it yields only the trim findings, one per edge crossed, and no cell rect message.
  const std::vector<Case> cases = {
      {"bleed off a warned block", {2, 0, 98, 100}, true, false, {}},
      {"bleed off an unwarned block",
       {2, 0, 98, 100},
       false,
       false,
       {"sheet 2 front cell 0: cell rect (-7.00, -9.00, 116.00 x 118.00) lies outside the 100.00 x 100.00 pt sheet"}},
      {"trim 0.005 pt beyond", {-0.005, 0, 100, 100}, true, false, {}},
      // An A4 page written as 842 pt high on an A4 sheet (841.89 pt) is 0.04 mm taller.
      {"trim 0.11 pt taller", {0, -0.055, 100, 100.11}, true, false, {}},
      {"trim 0.2 mm beyond",
       {0.2 * mm, 0, 100, 100},
       true,
       false,
       {"page 16 in cell 1 is cut off by 0.2 mm at the right edge of sheet 2"}},
      {"trim off the left", {-10 * mm, 0, 100, 100}, true, false, {"page 16 in cell 1 is cut off by 10.0 mm at the left edge of sheet 2"}},
      {"trim off the right and the top",
       {0, 50, 100 + 35.5 * mm, 50 + 50 * mm},
       false,
       false,
       {"page 16 in cell 1 is cut off by 35.5 mm at the right edge of sheet 2",
        "page 16 in cell 1 is cut off by 50.0 mm at the top edge of sheet 2"}},
      {"trim off the bottom of the back",
       {0, -1 * mm, 100, 100},
       true,
       true,
       {"page 16 in cell 1 is cut off by 1.0 mm at the bottom edge of the back of sheet 2"}},
  };
  for (const Case& c : cases) {
    PlacedCell page = printed(c.trim);
    page.source->page = 16;
    const core::Rect& t = c.trim;
    // Adds the 9 pt of bleed on each side: a trim at x = 2 and 98 wide gives a cell at -7 and 116
    // wide.
    page.cell_rect_pt = {t.x - 9, t.y - 9, t.w + 18, t.h + 18};
    Plan plan = one_side({});
    (c.back ? plan.sheets[0].back : plan.sheets[0].front).push_back(page);
    // The warning must name sheet 2, the index that one_side gives its sheet.
    if (c.block_warned) plan.warnings.push_back(plan_warning::BlockDoesNotFit{2});
    EXPECT_EQ(messages(plan), c.found) << c.name;
  }
}

TEST(NeighbourBleed, HalfTheGapToTheNextTrim) {
  struct Case {
    const char* name;
    core::Rect right;  // the second cell's trim; the first is {0, 0, 100, 100}
    bool right_hidden;
    core::Bleed first, second;  // top, right, bottom, left
  };
  // A 4 pt gap leaves 2 pt to each side; a 20 pt gap would allow 10, so the full 9 stays. Trims
  // that overlap give 0, not a negative bleed, and trims that meet only at a corner do not limit
  // each other.
  const std::vector<Case> cases = {
      {"trims touch", {100, 0, 100, 100}, false, {9, 0, 9, 9}, {9, 9, 9, 0}},
      {"a 4 pt gutter", {104, 0, 100, 100}, false, {9, 2, 9, 9}, {9, 9, 9, 2}},
      {"a gutter wider than both bleeds", {120, 0, 100, 100}, false, {9, 9, 9, 9}, {9, 9, 9, 9}},
      {"above, half overlapping", {50, 106, 100, 100}, false, {3, 9, 9, 9}, {9, 9, 3, 9}},
      {"diagonal only", {100, 100, 100, 100}, false, {9, 9, 9, 9}, {9, 9, 9, 9}},
      {"overlapping trims", {90, 0, 100, 100}, false, {9, 0, 9, 9}, {9, 9, 9, 0}},
      {"a hidden neighbour", {100, 0, 100, 100}, true, {9, 0, 9, 9}, {9, 9, 9, 9}},
  };
  auto sides = [](const core::Bleed& b) { return std::tuple(b.top, b.right, b.bottom, b.left); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PlacedCell> side = {printed({0, 0, 100, 100}), printed(c.right)};
    // Hiding the second cell does not free the first, whose right bleed is still cut to 0; the
    // hidden cell keeps its own 9 pt.
    side[1].hidden = c.right_hidden;
    limit_bleed_to_neighbours(side, false);
    EXPECT_EQ(sides(side[0].effective_bleed), sides(c.first));
    // The fill supplies what is left, and the cell is the trim with the bleed that prints.
    EXPECT_EQ(sides(side[0].bleed), sides(c.first));
    const core::Rect& r = side[0].cell_rect_pt;
    // With the 4 pt gutter the cell starts at x = -9 and is 100 + 9 + 2 = 111 pt wide. The bottom
    // bleed moves y, because y runs upwards.
    EXPECT_EQ(std::tuple(r.x, r.y, r.w, r.h), std::tuple(-c.first.left, -c.first.bottom,
                                                         100 + c.first.left + c.first.right,
                                                         100 + c.first.top + c.first.bottom));
    EXPECT_EQ(sides(side[1].effective_bleed), sides(c.second));
  }
  // A blank neighbour prints nothing but is cut all the same: its trim limits the bleed.
  std::vector<PlacedCell> side = {printed({0, 0, 100, 100}), printed({104, 0, 100, 100})};
  side[1].source.reset();
  // A rectangle that could not come from this trim, so any recalculation would show.
  side[0].cell_rect_pt = {1, 2, 3, 4};
  limit_bleed_to_neighbours(side, true);
  EXPECT_EQ(side[0].effective_bleed.right, 2);
  EXPECT_EQ(side[1].effective_bleed.left, 2);
  EXPECT_EQ(side[0].cell_rect_pt.w, 3) << "a retained trim size keeps the cell rectangle";
}

TEST(NeighbourBleed, PlannedPagesKeepTheirBleedOffEachOther) {
  core::Input in = testing::input(1, 2);
  in.bleed_override = core::Bleed{9, 9, 9, 9};
  core::Job job = testing::nup_job(2, 1, {in});
  job.bleed.mode = core::BleedMode::AutoFromTrimBleedBox;
  auto plan = make_planner(job)->plan(job);
  ASSERT_TRUE(plan) << plan.error().message();
  const auto& front = plan->sheets.at(0).front;
  ASSERT_EQ(front.size(), 2u);
  // Picks the pages by position, so the test does not depend on cell order. Both names refer to
  // elements of the front itself, which the address comparison on the next line needs.
  const auto& left = front[0].trim_rect_pt.x < front[1].trim_rect_pt.x ? front[0] : front[1];
  const auto& right = &left == &front[0] ? front[1] : front[0];
  EXPECT_EQ(left.effective_bleed.right, 0);
  EXPECT_EQ(right.effective_bleed.left, 0);
  EXPECT_EQ(left.effective_bleed.left, 9);
}

}  // namespace
}  // namespace folv::plan
