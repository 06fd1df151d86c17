/*
 * Pins down how a page is laid into its cell: the transform that scales, turns and mirrors it, the
 * trim and cell rectangles, and the bleed on each side. The first tests call the pure helpers with
 * literal tables. The later ones go through the Placement fixture, which holds a one-page job that
 * a test edits before each call, so the assertions of one test depend on the edits above them.
 * Error cases compare the whole message, so a change of wording or number format fails here too.
 */
#include "folv/plan/cell_placement.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "plan_fixtures.hpp"

namespace folv::plan {
namespace {

using testing::input;

// Works with a small absolute tolerance because scales such as 8/3 and turned matrices are not
// exact in binary.
void expect_transform(const Transform& t, Transform want) {
  EXPECT_NEAR(t.a, want.a, 1e-9);
  EXPECT_NEAR(t.b, want.b, 1e-9);
  EXPECT_NEAR(t.c, want.c, 1e-9);
  EXPECT_NEAR(t.d, want.d, 1e-9);
  EXPECT_NEAR(t.e, want.e, 1e-9);
  EXPECT_NEAR(t.f, want.f, 1e-9);
}

void expect_bleed(const core::Bleed& b, core::Bleed want) {
  EXPECT_DOUBLE_EQ(b.top, want.top);
  EXPECT_DOUBLE_EQ(b.right, want.right);
  EXPECT_DOUBLE_EQ(b.bottom, want.bottom);
  EXPECT_DOUBLE_EQ(b.left, want.left);
}

// The matrix maps x' = a*x + c*y + e and y' = b*x + d*y + f. Each expected offset therefore
// includes both the centring in the cell and the shift that brings a turned or mirrored page back
// into it.
TEST(CellPlacement, Transforms) {
  struct Case {
    double pw, ph, angle;
    bool mh, mv;
    core::FitMode fit;
    std::optional<double> scale;
    core::Rect rect;
    Transform want;
  };
  const core::Rect slot{100, 200, 300, 400};
  const double s = 8.0 / 3;
  using F = core::FitMode;
  // In the first row a 150 x 100 page turns to 100 x 150, so the scale is min(300/100, 400/150) =
  // 8/3 and the height fills the slot. The mirrored rows scale by 2 and leave 100 above and below.
  // The Fill row starts at 2, and the 50 percent setting brings it to 1, centred at 60, 95. A
  // scale of 0 collapses the page onto the cell's centre, and a page without width gets a plain
  // shift to the cell's corner instead of a division by zero.
  for (const Case& c : {
           Case{150, 100, -1, false, false, F::FitInside, {}, slot, {0, s, -s, 0, 250 + 100 * s / 2, 200}},
           Case{150, 100, 0, true, false, F::FitInside, {}, slot, {-2, 0, 0, 2, 400, 300}},
           Case{150, 100, 0, false, true, F::FitInside, {}, slot, {2, 0, 0, -2, 100, 500}},
           Case{100, 150, 0, false, false, F::Fill, 50, {10, 20, 200, 300}, {1, 0, 0, 1, 60, 95}},
           Case{100, 150, 0, false, false, F::ActualSize, 0, {10, 20, 200, 300}, {0, 0, 0, 0, 110, 170}},
           Case{0, 150, 0, false, false, F::FitInside, {}, {10, 20, 200, 300}, {1, 0, 0, 1, 10, 20}},
       }) {
    expect_transform(cell_transform(c.rect, c.pw, c.ph, c.angle, c.mh, c.mv, c.fit, c.scale), c.want);
  }
}

TEST(CellPlacement, RotationSnapsToQuarterTurns) {
  struct Case {
    double in, out;
  };
  // Halfway angles go up to the next quarter, negative ones included: -45 gives 0, not 270, and
  // 315 rounds to 360, which wraps to 0. The value -1 asks for automatic rotation and must be
  // recognised with a little tolerance before any snapping, or it would round to 0.
  for (const Case& c : {Case{45, 90}, Case{135, 180}, Case{-45, 0}, Case{315, 0}, Case{-90, 270}, Case{720, 0},
                        Case{-1, automatic_rotation}, Case{-1.0000000001, automatic_rotation}})
    EXPECT_EQ(snap_rotation(c.in), c.out) << c.in;
}

TEST(CellPlacement, BleedFollowsMirrorsAndTurns) {
  // Four different widths make any swapped pair of sides show up in the result.
  const core::Bleed b{1, 2, 3, 4};
  struct Case {
    double angle;
    bool mh, mv;
    core::Bleed want;
  };
  // A quarter turn moves the right side's bleed to the top and the top's to the left. Mirroring
  // comes before the turn: {1, 2, 3, 4} mirrored across is {1, 4, 3, 2}, and turned by 90 it
  // becomes {4, 3, 2, 1}. The other order would give {2, 1, 4, 3}.
  for (const Case& c : {Case{90, false, false, {2, 3, 4, 1}}, Case{0, true, false, {1, 4, 3, 2}},
                        Case{90, true, false, {4, 3, 2, 1}}, Case{180, false, false, {3, 4, 1, 2}},
                        Case{0, false, true, {3, 2, 1, 4}}, Case{270, false, false, {4, 1, 2, 3}}})
    expect_bleed(orient_bleed(b, c.angle, c.mh, c.mv), c.want);
}

struct Placement {
  core::Job job = testing::nup_job(1, 1, {input(1, 1, 150, 100)});
  std::vector<core::CellDef> cells;

  // Builds the index afresh on each call, so edits a test makes to the job's inputs between calls
  // are seen.
  std::expected<CellPlacement, core::CoreError> place(const core::Rect& slot, bool declared = true) const {
    const InputIndex index(job.inputs);
    return place_page_in_cell(slot, job, index, cells, 0, testing::id_of(1), 1, declared);
  }
};

// A square slot counts as portrait, so the landscape page turns in it and its a entry falls to the
// cosine of 90 degrees. A square page counts as portrait too and stays upright in a tall slot.
TEST(CellPlacement, AutomaticRotationTreatsSquaresAsPortrait) {
  Placement p;
  EXPECT_NEAR(p.place({0, 0, 100, 100})->transform.a, 0, 1e-12);  // landscape page turned
  p.job.inputs[0].page_size_pt = {100, 100};
  EXPECT_EQ(p.place({0, 0, 100, 200})->transform.a, 1);  // square page never turned
}

TEST(CellPlacement, RetainedTrimSizeAndManualBleed) {
  Placement p;
  p.job.inputs[0].page_size_pt = {100, 100};
  p.job.bleed.mode = core::BleedMode::Symmetric;
  p.job.bleed.manual = {9, 9, 9, 9};
  p.job.bleed.retain_trim_size = true;
  auto kept = p.place({0, 0, 100, 100});
  EXPECT_EQ(kept->cell_rect_pt.w, 100);
  EXPECT_EQ(kept->trim_rect_pt.w, 100);
  // Without the retained size the bleed comes out of the cell: 100 - 9 - 9 leaves a trim of 82,
  // and the 100 pt page shrinks to 0.82 to fit it.
  p.job.bleed.retain_trim_size = false;
  auto cut = p.place({0, 0, 100, 100});
  EXPECT_EQ(cut->cell_rect_pt.w, 100);
  EXPECT_EQ(cut->trim_rect_pt.x, 9);
  EXPECT_EQ(cut->trim_rect_pt.w, 82);
  EXPECT_DOUBLE_EQ(cut->transform.a, 0.82);
}

TEST(CellPlacement, EffectiveAndMissingBleedOfATurnedCell) {
  Placement p;
  p.job.inputs[0].bleed_override = core::Bleed{1, 2, 3, 4};
  p.cells = {core::CellDef{}};
  p.cells[0].rotation_deg = 90;
  auto own = p.place({0, 0, 100, 100});
  // The page's own bleed is given in page terms, so it turns with the cell before it is reported.
  expect_bleed(own->effective_bleed, {2, 3, 4, 1});
  expect_bleed(own->bleed, {0, 0, 0, 0});
  p.job.bleed.mode = core::BleedMode::PerSide;
  p.job.bleed.manual = {5, 5, 5, 5};
  auto manual = p.place({0, 0, 100, 100});
  expect_bleed(manual->effective_bleed, {5, 5, 5, 5});
  // What the page lacks is worked out per side after the turn: 5 - {2, 3, 4, 1} = {3, 2, 1, 4}.
  expect_bleed(manual->bleed, {3, 2, 1, 4});
}

TEST(CellPlacement, DeclaredSize) {
  Placement p;
  p.job.bleed.mode = core::BleedMode::Symmetric;
  p.job.bleed.manual = {3, 3, 3, 3};
  p.job.bleed.retain_trim_size = false;
  p.cells = {core::CellDef{}};
  p.cells[0].rect_pt = {0, 0, 100, 150};
  // The declared 100 x 150 plus 3 pt of bleed on each side needs 106 x 156. A slot 0.4 pt too
  // narrow is still accepted and the cell is centred over it, hence x = (105.6 - 106) / 2 = -0.2.
  // At 0.6 pt too narrow it is refused.
  auto fits = p.place({0, 0, 105.6, 156});
  ASSERT_TRUE(fits);
  EXPECT_NEAR(fits->cell_rect_pt.x, -0.2, 1e-12);
  EXPECT_EQ(fits->cell_rect_pt.w, 106);
  EXPECT_EQ(fits->cell_rect_pt.h, 156);
  EXPECT_EQ(p.place({0, 0, 105.4, 156}).error().message(),
            "planner: cell 0: declared size 100.00 x 150.00 pt (extent 106.00 x 156.00 pt with bleed) does not fit "
            "the grid slot 105.40 x 156.00 pt");
  EXPECT_TRUE(p.place({0, 0, 50, 50}, false));  // not declared: the slot is used

  // A width that is not a number does not count as a declared size, so the slot is used.
  p.cells[0].rect_pt.w = std::nan("");
  EXPECT_EQ(p.place({0, 0, 50, 60})->cell_rect_pt.w, 50);
  p.cells[0].rect_pt.w = 100;
  // An explicit rectangle wins over both the slot and the declared size, which would not fit this
  // slot.
  p.cells[0].rect_override_pt = core::Rect{200, 210, 40, 30};
  EXPECT_EQ(p.place({0, 0, 50, 60})->cell_rect_pt.x, 200);
}

TEST(CellPlacement, NoTrimArea) {
  Placement p;
  p.job.bleed.mode = core::BleedMode::PerSide;
  // Left and right bleed add up to 60, the full cell width, so a trim width of exactly zero is
  // already an error.
  p.job.bleed.manual = {1, 30, 2, 30};
  p.job.bleed.retain_trim_size = false;
  EXPECT_EQ(p.place({0, 0, 60, 80}).error().message(),
            "planner: cell 0: bleed 1.00/30.00/2.00/30.00 pt (top/right/bottom/left) leaves no trim area in the "
            "60.00 x 80.00 pt cell");
}

TEST(CellPlacement, PageSizeErrors) {
  auto in = input(1, 3, 100, 100, "a.pdf");
  // Three pages but two recorded sizes, the second without width, give one input that triggers
  // both the missing and the unusable error.
  in.page_sizes_pt = {{100, 100}, {0, 5}};
  const std::vector<core::Input> inputs{in};
  const InputIndex index(inputs);
  EXPECT_EQ(page_size_of(index, testing::id_of(1), 3).error().message(),
            "planner: input 'a.pdf' has no page size recorded for page 3 (2 recorded)");
  EXPECT_EQ(page_size_of(index, testing::id_of(1), 2).error().message(),
            "planner: input 'a.pdf' page 2 has an unusable page size (0 x 5 pt)");
  // Pages count from 1, yet page 0 is answered with the first page's size.
  EXPECT_EQ(page_size_of(index, testing::id_of(1), 0)->w, 100);
  EXPECT_EQ(page_size_of(index, testing::id_of(2), 4).error().message(),
            "planner: input " + testing::id_of(2).to_string() + " is not part of the job (page 4)");

  // Sizes in runs: each page finds its run's size, and the count is of pages.
  auto runs = input(3, 100, 100, 100, "b.pdf");
  runs.page_sizes_pt.append({100, 100}, 50);
  runs.page_sizes_pt.append({200, 300}, 50);
  const std::vector<core::Input> run_inputs{runs};
  const InputIndex run_index(run_inputs);
  // Pages 50 and 51 sit on either side of the boundary between the runs, and 100 is the last page
  // covered.
  EXPECT_EQ(page_size_of(run_index, testing::id_of(3), 50)->w, 100);
  EXPECT_EQ(page_size_of(run_index, testing::id_of(3), 51)->h, 300);
  EXPECT_EQ(page_size_of(run_index, testing::id_of(3), 100)->w, 200);
  EXPECT_EQ(page_size_of(run_index, testing::id_of(3), 101).error().message(),
            "planner: input 'b.pdf' has no page size recorded for page 101 (100 recorded)");
}

TEST(CellPlacement, CoverCells) {
  const std::vector<core::Input> inputs{input(1, 2, 200, 100)};
  const InputIndex index(inputs);
  const core::Bleed bleed{1, 0, 3, 4};
  // The rectangle passed in is the trim, and the cell grows outward from it: x = 10 - 4 = 6 and
  // height = 50 + 1 + 3 = 54. A blank has no page that could lack bleed, so that field stays zero
  // while the effective bleed is kept.
  auto blank = place_cover_cell(index, 1, std::nullopt, {10, 20, 100, 50}, bleed);
  expect_transform(blank->transform, {1, 0, 0, 1, 10, 20});
  expect_bleed(blank->bleed, {});
  expect_bleed(blank->effective_bleed, bleed);
  EXPECT_EQ(blank->cell_rect_pt.x, 6);
  EXPECT_EQ(blank->cell_rect_pt.h, 54);
  auto page = place_cover_cell(index, 0, PageRef{testing::id_of(1), 2}, {10, 20, 100, 50}, bleed);
  expect_transform(page->transform, {0.5, 0, 0, 0.5, 10, 20});
  expect_bleed(page->bleed, bleed);
}

}  // namespace
}  // namespace folv::plan
