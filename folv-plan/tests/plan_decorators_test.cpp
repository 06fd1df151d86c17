/*
 * Checks the planners that wrap another planner and change its job or its plan: blanking hidden
 * cells, refusing unprintable geometry, and choosing the sheet orientation. Most of these tests
 * wrap a fake whose lambda returns a hand-made plan, so the result shows the wrapper's work alone.
 * For the automatic orientation the wrapper plans the job both ways, scores each plan from its
 * sheets and the job's page sizes, and keeps the preferred one. One test runs the real planner
 * chain from end to end, and the last compares bare scores.
 */
#include "plan_decorators.hpp"

#include <gtest/gtest.h>

#include "folv/plan/folding_turn.hpp"
#include "plan_fixtures.hpp"

namespace folv::plan {
namespace {

using testing::fake;
using testing::id_of;
using testing::input;

// A cell that shows page 1 of input 1, with a cell rectangle and bleed that are not zero, so a
// test can tell which of them a wrapper cleared. A scale of 0 makes the cell's transform invalid
// on purpose.
PlacedCell shown_cell(std::uint32_t index, double scale = 1) {
  PlacedCell c;
  c.cell_index = index;
  c.source = PageRef{id_of(1), 1};
  c.transform = {scale, 0, 0, scale, 0, 0};
  c.cell_rect_pt = {0, 0, 100, 100};
  c.bleed = {1, 1, 1, 1};
  return c;
}

TEST(HiddenCellsPlanner, BlanksHiddenMasterCellsOnEverySheet) {
  auto job = testing::nup_job(1, 1, {input(1, 1)});
  job.master_front.cells.resize(3);
  job.master_front.cells[2].hidden = true;
  const auto run = [&](const core::Job& j) {
    return HiddenCellsPlanner(fake([](const core::Job&) -> std::expected<Plan, core::CoreError> {
             Plan p;
             for (int s = 0; s < 3; ++s) {
               PlannedSheet sheet;
               // Index 5 lies past the three master cells, so looking it up must not read beyond
               // the vector.
               sheet.front = {shown_cell(1), shown_cell(2), shown_cell(5)};
               sheet.back = {shown_cell(2)};
               p.sheets.push_back(sheet);
             }
             return p;
           }))
        .plan(j);
  };
  auto p = run(job);
  for (const auto& sheet : p->sheets) {
    EXPECT_TRUE(sheet.front[0].source);
    EXPECT_FALSE(sheet.front[1].source);
    EXPECT_TRUE(sheet.front[1].hidden);
    EXPECT_EQ(sheet.front[1].bleed.top, 0);
    // Hiding drops the page and the bleed but keeps the rectangle, so the cell still holds its
    // place in the layout.
    EXPECT_EQ(sheet.front[1].cell_rect_pt.w, 100);
    EXPECT_TRUE(sheet.front[2].source);  // beyond the master's cells
    EXPECT_TRUE(sheet.back[0].hidden);   // no back master: the front governs the back
  }
  job.master_back = core::Master{};
  // With a back master of its own, whose cells are all visible, the back no longer follows the
  // front.
  job.master_back->cells.resize(3);
  EXPECT_FALSE(run(job)->sheets[0].back[0].hidden);
  // A derived back goes by the front's cells again, even though a back master is present.
  job.back_is_derived = true;
  EXPECT_TRUE(run(job)->sheets[0].back[0].hidden);
}

TEST(GeometryCheckPlanner, NamesTheErrorCountAndTheFirstThree) {
  const auto run = [](int broken) {
    return GeometryCheckPlanner(fake([broken](const core::Job&) -> std::expected<Plan, core::CoreError> {
             Plan p;
             p.sheet_size_pt = {100, 100};
             PlannedSheet sheet;
             sheet.index = 1;
             for (int i = 0; i < broken; ++i) {
               sheet.front.push_back(shown_cell(i, 0));
               // Cells 10 wide at steps of 20 neither overlap nor leave the 100 pt sheet (the
               // fifth ends at 90), so each broken cell adds just its zero-scale error.
               sheet.front.back().cell_rect_pt = {i * 20.0, 0, 10, 10};
             }
             p.sheets.push_back(sheet);
             return p;
           }))
        .plan(core::Job{});
  };
  // Five errors give three named ones and a count of the other two. A single error has no such
  // tail, and a plan with none passes through.
  EXPECT_EQ(run(5).error().message(),
            "planner: the sheets cannot be printed as laid out: sheet 1 front cell 0: transform scale is zero; sheet 1 "
            "front cell 1: transform scale is zero; sheet 1 front cell 2: transform scale is zero; and 2 more");
  EXPECT_EQ(run(1).error().message(),
            "planner: the sheets cannot be printed as laid out: sheet 1 front cell 0: transform scale is zero");
  EXPECT_TRUE(run(0));
}

TEST(AutoOrientationPlanner, FixedOrientationsTurnTheSheet) {
  auto job = testing::nup_job(1, 1, {input(1, 1)});
  job.sheet.width_pt = 842;
  job.sheet.height_pt = 595;
  // The fake returns the sheet size it was given, which reveals whether the wrapper swapped width
  // and height before planning. Portrait swaps 842 x 595, while Landscape leaves it as it is.
  const AutoOrientationPlanner planner(fake([](const core::Job& j) -> std::expected<Plan, core::CoreError> {
    Plan p;
    p.sheet_size_pt = {j.sheet.width_pt, j.sheet.height_pt};
    return p;
  }));
  job.orientation = core::Orientation::Portrait;
  EXPECT_EQ(planner.plan(job)->sheet_size_pt.w, 595);
  EXPECT_EQ(planner.plan(job)->sheet_size_pt.h, 842);
  job.orientation = core::Orientation::Landscape;
  EXPECT_EQ(planner.plan(job)->sheet_size_pt.w, 842);
}

// The placed pages and coverage of the portrait and the landscape plan.
struct Scenario {
  std::uint32_t portrait_count;
  double portrait_coverage;
  std::uint32_t landscape_count;
  double landscape_coverage;
  // Whether the job's turn stands that plan's folded backs on their heads.
  bool portrait_upside_down = false;
  bool landscape_upside_down = false;
};

// A plan of `count` placed 100 × 100 pages covering `coverage` of a 1000 × 1000 sheet.
std::expected<Plan, core::CoreError> scored(std::uint32_t count, double coverage) {
  Plan p;
  p.sheet_size_pt = {1000, 1000};
  PlannedSheet sheet;
  for (std::uint32_t i = 0; i < count; ++i) {
    PlacedCell c = shown_cell(i, 1);
    c.cell_rect_pt = {0, 0, 1000, 1000};
    // The area each page must cover, as a multiple of its own 100 x 100 area; the square root
    // turns that into a scale per side. For 8 pages at 0.5 this is 500000 / 8 / 10000 = 6.25, a
    // scale of 2.5, so each page is drawn 250 x 250.
    const double each = coverage * 1e6 / count / 1e4;
    c.transform = {std::sqrt(each), 0, 0, std::sqrt(each), 0, 0};
    sheet.front.push_back(c);
  }
  p.sheets.push_back(sheet);
  return p;
}

// Runs the automatic choice over two made-up plans and tells which one came back.
core::Orientation winner(const Scenario& s) {
  auto job = testing::nup_job(1, 1, {input(1, 1)});
  job.orientation = core::Orientation::Auto;
  const AutoOrientationPlanner planner(fake([s](const core::Job& j) {
    const bool portrait = j.orientation == core::Orientation::Portrait;
    auto p = portrait ? scored(s.portrait_count, s.portrait_coverage)
                      : scored(s.landscape_count, s.landscape_coverage);
    if (portrait ? s.portrait_upside_down : s.landscape_upside_down)
      p->warnings.push_back(plan_warning::BacksUpsideDown{1});
    // A plan does not say which orientation it was made for, so the landscape one is marked by a
    // height that differs by 1e-7. That is large enough to compare exactly and too small to sway
    // the coverage.
    p->sheet_size_pt.h = j.orientation == core::Orientation::Portrait ? 1000 : 1000.0000001;
    return p;
  }));
  auto p = planner.plan(job);
  return p->sheet_size_pt.h == 1000 ? core::Orientation::Portrait : core::Orientation::Landscape;
}

TEST(AutoOrientationPlanner, TieBreaks) {
  using O = core::Orientation;
  struct Case {
    Scenario s;
    O want;
  };
  // Page count decides before coverage, and a full tie goes to portrait. A coverage lead of 1e-10
  // is still a tie, while 0.01 is not. When both plans have upside-down backs, that criterion
  // cancels out and the count decides again, as in 7 against 8.
  for (const Case& c : {Case{{8, 0.5, 8, 0.5}, O::Portrait}, Case{{8, 0.5, 8, 0.5 + 1e-10}, O::Portrait},
                        Case{{8, 0.5, 8, 0.51}, O::Landscape}, Case{{7, 0.9, 8, 0.1}, O::Landscape},
                        Case{{8, 0.1, 7, 0.9}, O::Portrait},
                        // Backs that fold upside down lose whatever the pages.
                        Case{{8, 0.5, 8, 0.5, true, false}, O::Landscape},
                        Case{{8, 0.9, 4, 0.1, true, false}, O::Landscape},
                        Case{{4, 0.1, 8, 0.9, false, true}, O::Portrait},
                        Case{{8, 0.5, 8, 0.5, true, true}, O::Portrait},
                        Case{{7, 0.5, 8, 0.5, true, true}, O::Landscape}})
    EXPECT_EQ(winner(c.s), c.want) << c.s.portrait_count << " " << c.s.landscape_coverage;
}

TEST(AutoOrientationPlanner, FailuresOfEitherOrientation) {
  auto job = testing::nup_job(1, 1, {input(1, 1)});
  job.orientation = core::Orientation::Auto;
  const auto planner_error = core::CoreError::planner("p");
  const auto input_error = core::CoreError::input("a.pdf", core::PageRangeError::OutOfRange{3, 2});
  struct Case {
    std::optional<core::CoreError> portrait, landscape;
    std::optional<core::CoreError> want;  // none: a plan
  };
  // A planner error in one orientation is forgiven if the other yields a plan, since the layout
  // may simply not fit that way round. An input error fails the job even when the other
  // orientation worked. When both fail, portrait's error is the one reported.
  for (const Case& c :
       {Case{planner_error, std::nullopt, std::nullopt}, Case{std::nullopt, planner_error, std::nullopt},
        Case{input_error, std::nullopt, input_error}, Case{std::nullopt, input_error, input_error},
        Case{planner_error, input_error, planner_error}}) {
    const AutoOrientationPlanner planner(fake([&](const core::Job& j) -> std::expected<Plan, core::CoreError> {
      const auto& e = j.orientation == core::Orientation::Portrait ? c.portrait : c.landscape;
      if (e) return std::unexpected(*e);
      return scored(1, 0.1);
    }));
    auto p = planner.plan(job);
    if (c.want) EXPECT_EQ(p.error(), *c.want);
    else EXPECT_TRUE(p);
  }
}

TEST(AutoOrientationPlanner, ScoringNeedsThePageSizes) {
  // The job holds input 2 while the fake's cells point to input 1. Both plans succeed, so the
  // error can come only from scoring, and it must reach the caller.
  auto job = testing::nup_job(1, 1, {input(2, 1)});
  job.orientation = core::Orientation::Auto;
  const AutoOrientationPlanner planner(fake([](const core::Job&) { return scored(1, 0.1); }));
  EXPECT_EQ(planner.plan(job).error().message(),
            "planner: input " + id_of(1).to_string() + " is not part of the job (page 1)");
}

TEST(AutoOrientationPlanner, CoverageCountsBothPrintedSides) {
  auto p = scored(1, 0.5);
  // Adding a second side doubles the area to cover, so 0.5 falls to 0.25, but the blank cell does
  // not add to the page count.
  p->sheets[0].back.push_back(PlacedCell{});  // a blank back side is still printed
  auto job = testing::nup_job(1, 1, {input(1, 1)});
  auto score = score_plan(*p, job);
  EXPECT_EQ(score->count, 1u);
  EXPECT_NEAR(score->coverage, 0.25, 1e-12);
}


// An A5 booklet at its own size with 3 mm of bleed and crop marks on A3: side by side on
// the portrait sheet its fore edges' bleed runs off the sheet and the marks find no room;
// Auto takes the landscape sheet, which keeps both, whichever way the job was laid.
TEST(AutoOrientationPlanner, KeepsTheWholeBleedAndEveryMark) {
  // Points per millimetre, as a point is 1/72 inch.
  constexpr double mm = 72 / 25.4;
  for (const bool a3_portrait : {true, false}) {
    core::Job job;
    job.sheet.width_pt = (a3_portrait ? 297 : 420) * mm;
    job.sheet.height_pt = (a3_portrait ? 420 : 297) * mm;
    job.orientation = core::Orientation::Auto;
    job.duplex = core::Duplex::LongEdge;
    job.duplex_picked = true;
    job.binding = core::binding::SaddleStitch{};
    job.imposition.kind = core::imposition::Booklet{};
    job.imposition.overflow = core::OverflowPolicy::PadBlanks;
    job.inputs = {input(1, 16, 148 * mm, 210 * mm)};
    job.inputs[0].bleed_override = core::Bleed{3 * mm, 3 * mm, 3 * mm, 3 * mm};
    // Actual size keeps the pages from shrinking to make room for the bleed, which would hide the
    // difference between the orientations. The rotation of -1 leaves the turn to the planner.
    for (std::uint32_t i = 0; i < 32; ++i) {
      core::CellDef cell;
      cell.index = i;
      cell.rotation_deg = -1;
      cell.fit_mode = core::FitMode::ActualSize;
      job.master_front.cells.push_back(cell);
    }
    job.master_front.marks.cut.corner_marks = core::MarkStyle{.length_pt = 5 * mm, .weight_pt = 0.25, .offset_pt = 3 * mm};
    // Runs before the planner is built, and again below once the orientation has changed, because
    // both work from the same job.
    settle_picked_turn(job);
    auto p = make_planner(job)->plan(job);
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_GT(p->sheet_size_pt.w, p->sheet_size_pt.h) << a3_portrait;
    auto score = score_plan(*p, job);
    ASSERT_TRUE(score);
    // Two 148 mm pages take 296 mm, which on the 420 mm side leaves 62 mm at each end, ample for 3
    // mm of bleed and for marks that reach 3 + 5 = 8 mm out.
    EXPECT_LE(score->bleed_cut_pt, 0.01);
    EXPECT_TRUE(score->marks_fit);

    // The portrait sheet, asked for, cuts the bleed and leaves the marks no room.
    job.orientation = core::Orientation::Portrait;
    settle_picked_turn(job);
    auto portrait = make_planner(job)->plan(job);
    ASSERT_TRUE(portrait) << portrait.error().message();
    auto portrait_score = score_plan(*portrait, job);
    ASSERT_TRUE(portrait_score);
    // Across 297 mm just 0.5 mm is left at each end, so about 2.5 mm of bleed, or 7 pt, would be
    // cut. Either loss is enough to pass here.
    EXPECT_TRUE(portrait_score->bleed_cut_pt > 1 || !portrait_score->marks_fit);
  }
}

TEST(AutoOrientationPlanner, PrefersTheWholeBleedThenTheMarksOverCoverage) {
  // Fields left out of a score mean that no bleed is cut and the marks fit.
  const PlanScore whole{.count = 8, .coverage = 0.4};
  EXPECT_TRUE(preferred(whole, {.count = 8, .coverage = 0.5, .bleed_cut_pt = 7}));
  EXPECT_TRUE(preferred({.count = 8, .coverage = 0.1, .bleed_cut_pt = 2}, {.count = 8, .coverage = 0.5, .bleed_cut_pt = 7}));
  EXPECT_TRUE(preferred(whole, {.count = 8, .coverage = 0.5, .marks_fit = false}));
  // More pages still win over an uncut bleed, so the count ranks above it.
  EXPECT_FALSE(preferred(whole, {.count = 9, .coverage = 0.1, .bleed_cut_pt = 7}));
  // The comparison is strict: equal scores are not preferred, which lets the caller settle ties. A
  // cut of 0.005 pt is within tolerance and counts as none.
  EXPECT_FALSE(preferred(whole, whole));
  EXPECT_FALSE(preferred(whole, {.count = 8, .coverage = 0.4, .bleed_cut_pt = 0.005}));
}
}  // namespace
}  // namespace folv::plan
