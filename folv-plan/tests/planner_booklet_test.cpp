/*
 * Tests the planners that fold sheets into booklets, either one nested section or a row of
 * signatures. A planner checks the job, pads the page count, gives each sheet half its page, and
 * finally applies creep, which moves or shrinks content toward the fold to make up for paper
 * thickness. Small job builders supply a sheet with two halves side by side, and other helpers
 * turn a plan into page labels read from left to right. Creep is measured against the same job
 * planned without it, so the tests do not depend on where a page would otherwise sit.
 */
#include "planner_booklet.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <gtest/gtest.h>

#include "creep.hpp"
#include "plan_fixtures.hpp"

namespace folv::plan {
namespace {

using testing::input;
using testing::shown;
using Pages = std::vector<std::string>;

// A portrait 400 × 600 sheet whose spread halves are 200 × 600, side by side.
core::Job spread_job(std::uint32_t pages) {
  core::Job job;
  job.sheet.width_pt = 400;
  job.sheet.height_pt = 600;
  // The long edge of this sheet is vertical like the fold, so the default job turns about the fold
  // and its backs stay upright.
  job.duplex = core::Duplex::LongEdge;
  job.binding_axis = core::BindingAxis::Vertical;
  job.imposition.kind = core::imposition::Booklet{};
  job.imposition.overflow = core::OverflowPolicy::PadBlanks;
  job.inputs = {input(1, pages, 200, 600)};
  return job;
}

core::Job signature_job(std::uint32_t pages, std::uint32_t signature_pages) {
  core::Job job = spread_job(pages);
  // Only the binding changes; the imposition kind stays Booklet, as the signature planners take
  // their page count from the binding.
  job.binding = core::binding::PerfectBound{signature_pages};
  return job;
}

// The pages of a side from left to right.
Pages left_to_right(std::vector<PlacedCell> side) {
  // Cells are stored by the half they belong to, and on the back the first half lies on the right.
  // Sorting by x gives what a viewer sees. The side is taken by value, so the plan keeps its own
  // order.
  std::stable_sort(side.begin(), side.end(),
                   [](const PlacedCell& a, const PlacedCell& b) { return a.cell_rect_pt.x < b.cell_rect_pt.x; });
  return shown(side);
}

// Two entries per sheet, front then back, so sheet s (from 0) is at 2s and 2s + 1.
std::vector<Pages> sides(const Plan& plan) {
  std::vector<Pages> out;
  for (const auto& sheet : plan.sheets) {
    out.push_back(left_to_right(sheet.front));
    out.push_back(left_to_right(sheet.back));
  }
  return out;
}

std::expected<Plan, core::CoreError> booklet(const core::Job& job) { return BookletPlanner().plan(job); }

// Arrays can be compared in one expectation, and a failure prints all four numbers.
std::array<double, 4> shown_rect(const core::Rect& r) { return {r.x, r.y, r.w, r.h}; }

TEST(BookletPlanner, NestedSheetsByReadingDirection) {
  auto p = booklet(spread_job(8));
  ASSERT_TRUE(p) << p.error().message();
  // With 8 pages, sheet s (from 0) has 8 - 2s and 1 + 2s on its front, 2 + 2s and 7 - 2s on its
  // back. For s = 1 that is 6 and 3, then 4 and 5. The two numbers on a side add up to 9.
  EXPECT_EQ(sides(*p), (std::vector<Pages>{{"1:8", "1:1"}, {"1:2", "1:7"}, {"1:6", "1:3"}, {"1:4", "1:5"}}));
  EXPECT_EQ(p->sheets[1].index, 2u);
  EXPECT_EQ(p->sheets[0].back[0].cell_index, 0u);  // behind the first half
  EXPECT_EQ(p->sheets[0].back[0].cell_rect_pt.x, 200);

  auto rtl = spread_job(8);
  // Right-to-left reading swaps the two pages on each side and leaves the order of the sheets as
  // it was.
  rtl.reading_direction = core::ReadingDirection::Rtl;
  p = booklet(rtl);
  ASSERT_TRUE(p);
  EXPECT_EQ(sides(*p), (std::vector<Pages>{{"1:1", "1:8"}, {"1:7", "1:2"}, {"1:3", "1:6"}, {"1:5", "1:4"}}));
}

TEST(BookletPlanner, PaddingAndHalfFormSheets) {
  struct Case {
    std::uint32_t pages;
    core::HalfForm mode;
    std::vector<Pages> sides;
    std::uint32_t padded;
  };
  using H = core::HalfForm;
  // Five pages without a half form are padded to 8, so the places of pages 6, 7 and 8 stay blank.
  // Six pages with one fill a folded sheet with 1 to 4 and print 5 and 6 on both sides of an extra
  // sheet, which gives two equal leaves when cut. WorkTumble swaps the back because the left half
  // then has the left half behind it. A lone page leaves blanks that do not count as padding.
  for (const Case& c : {
           Case{5, H::None, {{"-", "1:1"}, {"1:2", "-"}, {"-", "1:3"}, {"1:4", "1:5"}}, 3},
           Case{7, H::WorkTurn, {{"-", "1:1"}, {"1:2", "1:7"}, {"1:6", "1:3"}, {"1:4", "1:5"}}, 1},
           Case{6, H::WorkTurn, {{"1:4", "1:1"}, {"1:2", "1:3"}, {"1:5", "1:6"}, {"1:5", "1:6"}}, 0},
           Case{2, H::WorkTumble, {{"1:1", "1:2"}, {"1:2", "1:1"}}, 0},
           Case{1, H::WorkTurn, {{"1:1", "-"}, {"-", "-"}}, 0},
       }) {
    auto job = spread_job(c.pages);
    job.half_form = c.mode;
    auto p = booklet(job);
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(sides(*p), c.sides) << c.pages;
    EXPECT_EQ(p->padded_pages, c.padded) << c.pages;
    EXPECT_EQ(p->total_pages_used, c.pages);
    // One or two pages left over fit the two sides of a single leaf. Three need two leaves, so
    // they are padded with one blank to a normal folded sheet.
    const bool has_half_form = c.mode != H::None && c.pages % 4 != 0 && c.pages % 4 != 3;
    EXPECT_EQ(p->sheets.back().half_form, has_half_form ? c.mode : H::None) << c.pages;
    EXPECT_EQ(p->sheets.back().index, p->sheets.size());
  }
}

TEST(BookletPlanner, Refusals) {
  auto simplex = spread_job(8);
  simplex.duplex.reset();
  EXPECT_EQ(booklet(simplex).error().message(),
            "planner: Booklet requires duplex printing: enable duplex (long edge or short edge) for this job");
  EXPECT_EQ(booklet(spread_job(0)).error().message(), "planner: no source pages");
  // Six pages need two more to fill a second folded sheet, and the Error rule forbids adding them.
  auto error = spread_job(6);
  error.imposition.overflow = core::OverflowPolicy::Error;
  EXPECT_EQ(booklet(error).error().message(),
            "planner: Booklet: page count 6 is not a multiple of 4 and the overflow rule is Error");
  auto wrong = spread_job(4);
  wrong.imposition.kind = core::imposition::NUp{2, 1};
  EXPECT_EQ(booklet(wrong).error().message(),
            "planner: BookletPlanner got wrong kind: NUp { cols: 2, rows: 1, sheet_order: [] }");
  // The gutter takes the whole width, so each half would be (400 - 400) / 2 = 0 wide.
  auto gutter = spread_job(4);
  gutter.gutter.h = 400;
  EXPECT_EQ(booklet(gutter).error().message(),
            "planner: horizontal gutter (400pt) exceeds usable width (400.0pt): spread cell width is 0.0pt");
}

// A turn about the fold keeps the backs upright once folded; one across it is warned about
// on every folded sheet, never on the half-form sheet, which is cut apart.
TEST(BookletPlanner, WarnsOfATurnAcrossTheFold) {
  struct Case {
    double w, h;
    core::BindingAxis axis;
    core::Duplex duplex;
    bool warned;
  };
  using A = core::BindingAxis;
  using D = core::Duplex;
  // What matters is whether the turning edge runs along the fold, not the duplex setting alone.
  // With a vertical fold, a long-edge turn is fine on 400 × 600, where the long edge is vertical,
  // but crosses the fold on 600 × 400.
  for (const Case& c : {Case{400, 600, A::Vertical, D::LongEdge, false}, Case{400, 600, A::Vertical, D::ShortEdge, true},
                        Case{600, 400, A::Vertical, D::ShortEdge, false}, Case{600, 400, A::Vertical, D::LongEdge, true},
                        Case{400, 600, A::Horizontal, D::ShortEdge, false},
                        Case{400, 600, A::Horizontal, D::LongEdge, true},
                        Case{600, 400, A::Horizontal, D::LongEdge, false}}) {
    // Ten pages make two folded sheets of four and leave two pages for the half-form sheet.
    auto job = spread_job(10);
    job.sheet.width_pt = c.w;
    job.sheet.height_pt = c.h;
    job.binding_axis = c.axis;
    job.duplex = c.duplex;
    job.half_form = core::HalfForm::WorkTurn;
    job.inputs = {input(1, 10, 100, 100)};
    auto p = booklet(job);
    ASSERT_TRUE(p) << p.error().message();
    ASSERT_EQ(p->sheets.size(), 3u);  // two folded sheets and the half-form sheet
    std::vector<PlanWarning> expected;
    if (c.warned) expected = {plan_warning::BacksUpsideDown{1}, plan_warning::BacksUpsideDown{2}};
    // Other kinds of warning may occur for these shapes; dropping them keeps the comparison to the
    // kind under test.
    std::erase_if(p->warnings, [](const PlanWarning& w) { return !std::holds_alternative<plan_warning::BacksUpsideDown>(w); });
    EXPECT_EQ(p->warnings, expected) << c.w << " x " << c.h << " " << static_cast<int>(c.axis);
  }
}

// The shift of each sheet's content against the same plan without creep, toward the spine.
std::vector<double> creep_shifts(const core::Job& job) {
  // The jobs given here must plan successfully, read left to right and have their halves side by
  // side. The signs below rest on the first front cell being the left one.
  core::Job plain = job;
  plain.creep.method = core::CreepMethod::None;
  auto with = booklet(job);
  auto without = booklet(plain);
  std::vector<double> shifts;
  for (std::size_t s = 0; s < with->sheets.size(); ++s) {
    const PlacedCell& left = with->sheets[s].front[0];  // left half: toward the spine is +x
    const PlacedCell& right = with->sheets[s].front[1];
    const double l = left.transform.e - without->sheets[s].front[0].transform.e;
    // For the right half the spine lies toward smaller x, so the difference is taken the other way
    // round and both halves report a positive shift.
    const double r = without->sheets[s].front[1].transform.e - right.transform.e;
    EXPECT_NEAR(l, r, 1e-9);
    const double back = without->sheets[s].back[0].transform.e - with->sheets[s].back[0].transform.e;
    EXPECT_NEAR(back, l, 1e-9);  // behind the left half, on the right of the back
    // Only the content moves: the trims and their bleed stay where the block put them.
    for (auto side : {&PlannedSheet::front, &PlannedSheet::back}) {
      for (std::size_t c = 0; c < 2; ++c) {
        const PlacedCell& moved = (with->sheets[s].*side)[c];
        const PlacedCell& still = (without->sheets[s].*side)[c];
        EXPECT_EQ(shown_rect(moved.trim_rect_pt), shown_rect(still.trim_rect_pt)) << s;
        EXPECT_EQ(shown_rect(moved.cell_rect_pt), shown_rect(still.cell_rect_pt)) << s;
      }
    }
    shifts.push_back(l);
  }
  return shifts;
}

TEST(Creep, MoveShiftsEachSheetOneStepFurtherInward) {
  // Points per millimetre: 72 points to an inch of 25.4 mm. Creep settings are in millimetres,
  // transforms in points.
  constexpr double mm = 72 / 25.4;
  auto job = spread_job(16);
  job.creep = {core::CreepMethod::Move, 0.1, std::nullopt};
  const auto shifts = creep_shifts(job);
  ASSERT_EQ(shifts.size(), 4u);
  // The outermost sheet does not move, and each sheet inside it moves one paper thickness more.
  // The second moves by 0.1 × 72 / 25.4, about 0.2835 points.
  for (std::size_t s = 0; s < 4; ++s) EXPECT_NEAR(shifts[s], 0.1 * s * mm, 1e-9);
  EXPECT_NEAR(shifts[1], 0.2835, 1e-4);

  // A given total replaces the sum worked out from the paper: the innermost of the four sheets
  // then moves by half of it, 0.5 mm.
  job.creep.manual_total_override_mm = 1.0;
  EXPECT_NEAR(creep_shifts(job)[3], 0.5 * mm, 1e-9);

  auto short_section = spread_job(4);
  // A section of one sheet has nothing nested in it, so it does not move even with a total set.
  // The exact comparison would also fail on NaN, which a division by zero steps could yield.
  short_section.creep = {core::CreepMethod::Move, 0.1, 1.0};
  EXPECT_EQ(creep_shifts(short_section), (std::vector<double>{0}));
}

// Shrink scales the content toward the page's spine edge: that edge stays on the fold, the
// outer edge moves in by the shift, the other direction shrinks about the trim's middle.
TEST(Creep, ShrinkScalesTowardTheSpineEdge) {
  const core::CreepConfig shrink{core::CreepMethod::Shrink, 25.4 / 72 * 10, std::nullopt};  // 10 pt a step
  PlacedCell cell;
  cell.cell_rect_pt = {0, 0, 100, 50};
  // The trim runs from 3 to 97 across and from 3 to 47 upwards; these edges are the spine
  // positions used in the cases below.
  cell.trim_rect_pt = {3, 3, 94, 44};
  cell.transform = {1, 0, 0, 1, 3, 3};  // the page's trim on the cell's trim
  // Where the page's point (u, v) lands on the sheet.
  const auto lands = [](const PlacedCell& c, double u, double v) {
    const Transform& t = c.transform;
    return std::pair{t.a * u + t.c * v + t.e, t.b * u + t.d * v + t.f};
  };
  struct Case {
    const char* name;
    std::uint32_t position, n;
    CreepAxis axis;
    double spine;
    std::pair<double, double> spine_point, outer_point;  // on the page, spine edge and outer edge
    std::pair<double, double> outer_lands;
  };
  // Position 2 means one step of 10 points, position 4 two steps. With the spine at x = 97 the
  // outer edge goes from 3 to 13, a scale of 84 / 94. With the spine at y = 47 it goes from 3 to
  // 23, a scale of 24 / 44.
  for (const Case& c : {
           Case{"spine on the right, one step", 2, 8, CreepAxis::Horizontal, 97, {94, 22}, {0, 22}, {13, 25}},
           Case{"spine on the left, one step", 2, 8, CreepAxis::Horizontal, 3, {0, 22}, {94, 22}, {87, 25}},
           Case{"spine above, two steps", 4, 16, CreepAxis::Vertical, 47, {47, 44}, {47, 0}, {50, 23}},
           Case{"spine below, two steps", 4, 16, CreepAxis::Vertical, 3, {47, 0}, {47, 44}, {50, 27}},
       }) {
    SCOPED_TRACE(c.name);
    PlacedCell shrunk = cell;
    apply_creep(shrunk, c.position, c.n, shrink, c.axis, c.spine);
    EXPECT_EQ(shown_rect(shrunk.trim_rect_pt), shown_rect(cell.trim_rect_pt));
    EXPECT_EQ(shown_rect(shrunk.cell_rect_pt), shown_rect(cell.cell_rect_pt));
    // Both directions shrink by one factor, so the page keeps its proportions.
    EXPECT_NEAR(shrunk.transform.a, shrunk.transform.d, 1e-12);
    const auto [sx, sy] = lands(shrunk, c.spine_point.first, c.spine_point.second);
    const auto [ox, oy] = lands(cell, c.spine_point.first, c.spine_point.second);
    EXPECT_NEAR(sx, ox, 1e-9);
    EXPECT_NEAR(sy, oy, 1e-9);
    const auto [x, y] = lands(shrunk, c.outer_point.first, c.outer_point.second);
    if (c.axis == CreepAxis::Horizontal) {
      EXPECT_NEAR(x, c.outer_lands.first, 1e-9);
      EXPECT_NEAR(y, c.outer_lands.second, 1e-9);
    } else {
      EXPECT_NEAR(y, c.outer_lands.second, 1e-9);
      EXPECT_NEAR(x, 50, 1e-9);  // the middle of the page across the axis stays
    }
  }

  PlacedCell gone = cell;
  // A shift larger than the page would make the factor negative and mirror the content, so the
  // scale stops at 0.
  apply_creep(gone, 14, 32, shrink, CreepAxis::Vertical, 200);  // 70 pt over a 44 pt extent
  EXPECT_EQ(gone.transform.a, 0);

  PlacedCell flat = cell;
  // The factor is taken relative to the trim's extent, so a width of 0 would mean dividing by
  // zero. The transform is left as it was.
  flat.trim_rect_pt.w = 0;
  apply_creep(flat, 2, 8, shrink, CreepAxis::Horizontal, 200);
  EXPECT_EQ(flat.transform.a, 1);
  EXPECT_EQ(flat.transform.e, 3);
}

TEST(Creep, SettingsAreCheckedOnlyForAMethod) {
  struct Case {
    double paper;
    std::optional<double> total;
    std::string text;
  };
  // An empty text means that the plan must succeed. Negative zero passes, because it compares
  // equal to 0 and so is not below the minimum.
  for (const Case& c : {
           Case{0, std::nullopt, "creep paper_thickness_mm must be a finite value greater than 0, got 0"},
           Case{NAN, std::nullopt, "creep paper_thickness_mm must be a finite value greater than 0, got NaN"},
           Case{INFINITY, std::nullopt, "creep paper_thickness_mm must be a finite value greater than 0, got inf"},
           Case{0.1, -0.5, "creep manual_total_override_mm must be a finite value of at least 0, got -0.5"},
           Case{0.1, INFINITY, "creep manual_total_override_mm must be a finite value of at least 0, got inf"},
           Case{0.1, -0.0, ""},
       }) {
    auto job = spread_job(8);
    job.creep = {core::CreepMethod::Move, c.paper, c.total};
    auto p = booklet(job);
    EXPECT_EQ(p ? "" : p.error().message(), c.text.empty() ? "" : "planner: " + c.text);
  }
  auto none = spread_job(8);
  // Both values would be refused under any other method, but without creep they are not looked at.
  none.creep = {core::CreepMethod::None, -1, -1.0};
  EXPECT_TRUE(booklet(none));
}

TEST(SignaturePlanners, SignaturesAreBookletsOfTheirOwn) {
  // Forty pages need three signatures of 16, so 8 blanks and 3 × 4 = 12 sheets. Numbering runs on
  // across signatures, and sheet 5 starts the second one with its last and first pages, 32 and 17.
  auto p = PerfectBoundPlanner().plan(signature_job(40, 16));
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_EQ(p->sheets.size(), 12u);
  EXPECT_EQ(p->sheets[11].index, 12u);
  EXPECT_EQ(p->padded_pages, 8u);
  EXPECT_EQ(left_to_right(p->sheets[4].front), (Pages{"1:32", "1:17"}));  // signature 2, outer sheet
  EXPECT_EQ(left_to_right(p->sheets[8].front), (Pages{"-", "1:33"}));

  struct Case {
    std::uint32_t pages;
    core::HalfForm mode;
    std::size_t sheets;
    std::uint32_t padded;
  };
  using H = core::HalfForm;
  // A half-form mode also lets the last signature be shorter. After 32 pages on 8 sheets, 2 pages
  // take one half-form sheet, 4 take one folded sheet, and 5 are padded by 3 to fill two. Without
  // the mode, 37 pages are padded by 11 to 48.
  for (const Case& c : {Case{34, H::WorkTumble, 9, 0}, Case{36, H::WorkTurn, 9, 0}, Case{37, H::WorkTumble, 10, 3},
                        Case{37, H::None, 12, 11}}) {
    auto job = signature_job(c.pages, 16);
    job.half_form = c.mode;
    p = PerfectBoundPlanner().plan(job);
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(p->sheets.size(), c.sheets) << c.pages;
    EXPECT_EQ(p->padded_pages, c.padded) << c.pages;
  }
  auto half = signature_job(34, 16);
  half.half_form = H::WorkTurn;
  p = PerfectBoundPlanner().plan(half);
  EXPECT_EQ(p->sheets[8].index, 9u);
  EXPECT_EQ(p->sheets[8].half_form, H::WorkTurn);
  EXPECT_EQ(left_to_right(p->sheets[8].front), (Pages{"1:33", "1:34"}));
}

TEST(SignaturePlanners, FourPageSignaturesAreSingleSheetsWithoutCreep) {
  // Creep starts afresh in each signature, and a single sheet has none inside it. Even paper 1 mm
  // thick must therefore change nothing, although the plan has two sheets.
  auto job = signature_job(8, 4);
  job.creep = {core::CreepMethod::Move, 1, std::nullopt};
  auto p = PerfectBoundPlanner().plan(job);
  ASSERT_TRUE(p);
  auto plain = job;
  plain.creep.method = core::CreepMethod::None;
  auto q = PerfectBoundPlanner().plan(plain);
  EXPECT_EQ(sides(*p), (std::vector<Pages>{{"1:4", "1:1"}, {"1:2", "1:3"}, {"1:8", "1:5"}, {"1:6", "1:7"}}));
  for (std::size_t s = 0; s < 2; ++s)
    for (std::size_t c = 0; c < 2; ++c) EXPECT_EQ(p->sheets[s].front[c].transform.e, q->sheets[s].front[c].transform.e);
}

TEST(SignaturePlanners, Refusals) {
  // Zero needs its own refusal, since 0 % 4 is 0 and the multiple test alone would let it through.
  for (std::uint32_t bad : {0u, 2u, 6u}) {
    EXPECT_EQ(PerfectBoundPlanner().plan(signature_job(8, bad)).error().message(),
              "planner: signature_pages must be a multiple of 4, got " + std::to_string(bad));
  }
  auto sewn = signature_job(8, 8);
  sewn.duplex.reset();
  sewn.binding = core::binding::SectionSewing{8};
  EXPECT_EQ(SectionSewingPlanner().plan(sewn).error().message(),
            "planner: Section-sewing requires duplex printing: enable duplex (long edge or short edge) for this job");
  auto saddle = signature_job(8, 8);
  // Each signature planner accepts only its own binding, as it reads the signature size from
  // there.
  saddle.binding = core::binding::SaddleStitch{};
  EXPECT_EQ(PerfectBoundPlanner().plan(saddle).error().message(),
            "planner: Perfect-bound planning needs Binding::PerfectBound, got SaddleStitch");
  EXPECT_EQ(SectionSewingPlanner().plan(signature_job(8, 16)).error().message(),
            "planner: Section-sewing planning needs Binding::SectionSewing, got PerfectBound { signature_pages: 16 }");
  EXPECT_EQ(PerfectBoundPlanner().plan(signature_job(0, 16)).error().message(), "planner: no source pages");
  // Twenty is a multiple of 4, but here the count is measured against the signature size of 16.
  auto error = signature_job(20, 16);
  error.imposition.overflow = core::OverflowPolicy::Error;
  EXPECT_EQ(PerfectBoundPlanner().plan(error).error().message(),
            "planner: Perfect-bound: page count 20 is not a multiple of 16 and the overflow rule is Error");
  // Padding to one huge signature is refused before the positions are made.
  EXPECT_EQ(PerfectBoundPlanner().plan(signature_job(1, 4'000'000'000u)).error().message(),
            "planner: the plan needs 1000000000 sheets; at most 1000000 can be planned");
}

}  // namespace
}  // namespace folv::plan
