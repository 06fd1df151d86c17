/*
 * Plans whole jobs through make_planner, so that the choice of planner is tested together with the
 * steps around it, such as page range, cover, hidden cells, sheet orientation and the check for
 * pages cut off the sheet. Tests start from any_job, change what they need and make a fresh
 * planner from the job as it then stands. The captured log line tells which planner ran, and
 * refusals are mostly compared as full text, so a change of wording in the planner must be matched
 * here.
 */
#include <gtest/gtest.h>

#include "folv/plan/planner.hpp"
#include "log_capture.hpp"
#include "plan_fixtures.hpp"

namespace folv::plan {
namespace {

using testing::id_of;
using testing::input;

// Eight pages of 100 × 140 on a portrait 400 × 600 sheet.
core::Job any_job(core::Binding binding, core::ImpositionKind kind) {
  // The orientation is fixed so that a test deals with a single sheet shape unless it asks for
  // Auto.
  core::Job job;
  job.sheet.width_pt = 400;
  job.sheet.height_pt = 600;
  job.orientation = core::Orientation::Portrait;
  job.binding = binding;
  job.binding_axis = core::BindingAxis::Vertical;
  job.imposition.kind = std::move(kind);
  job.imposition.overflow = core::OverflowPolicy::PadBlanks;
  job.inputs = {input(1, 8, 100, 140)};
  return job;
}

TEST(PlannerFactory, EveryKindAndBindingIsPlanned) {
  struct Case {
    core::Binding binding;
    core::ImpositionKind kind;
    bool duplex;
    std::size_t sheets, front, back;
    // What counts as used depends on the kind: step and repeat counts its one page once however
    // often it is placed, while three gang run copies of a page count as three.
    std::uint32_t used;
    std::string_view log;  // the planner's one info event
  };
  namespace b = core::binding;
  namespace k = core::imposition;
  core::testing::LogCapture log({"folv_pdf::planner"});
  // With None or SaddleStitch the imposition kind picks the planner, even where the pair looks
  // odd, such as a saddle-stitched gang run. The two signature cases give equal sheet and cell
  // counts, as 8 pages make two signatures of 4 or one of 8, so only the log line tells them
  // apart.
  for (const Case& c : {
           Case{b::None{}, k::NUp{2, 2}, false, 2, 4, 0, 8,
                "N-Up plan built cols=2 rows=2 n_sheets=2 duplex=false pinned=0 padded=0"},
           Case{b::SaddleStitch{}, k::StepRepeat{3, 1, 2}, true, 1, 3, 3, 1,
                "Step-and-Repeat plan built (1 sheet) cols=3 rows=1 page=2 n_per_sheet=3 n_inputs=1 duplex=true"},
           Case{b::None{}, k::CutStack{2, 1}, false, 4, 2, 0, 8,
                "Cut-and-Stack plan built cols=2 rows=1 n_sheets=4 padded=0"},
           Case{b::None{}, k::Booklet{}, true, 2, 2, 2, 8,
                "Booklet plan built page_count=8 n_sheets=2 padded=0 half_form=None"},
           Case{b::SaddleStitch{}, k::GangRun{{{id_of(1), 3}}}, false, 1, 4, 0, 3,
                "Gang Run plan built lanes=1 total_cells=3 n_sheets=1 padded=1"},
           Case{b::SaddleStitch{}, k::WorkTurn{}, false, 4, 2, 0, 8,
                "Work-and-Turn/Tumble plan built mode=Work & Turn n_plates=4 padded=0"},
           Case{b::None{}, k::WorkTumble{}, false, 4, 2, 0, 8,
                "Work-and-Turn/Tumble plan built mode=Work & Tumble n_plates=4 padded=0"},
           // The binding chooses whatever the kind.
           Case{b::PerfectBound{4}, k::NUp{2, 2}, true, 2, 2, 2, 8,
                "signature plan built n_signatures=2 sig_pages=4 total_sheets=2 padded=0 half_form=None"},
           Case{b::SectionSewing{8}, k::WorkTurn{}, true, 2, 2, 2, 8,
                "signature plan built n_signatures=1 sig_pages=8 total_sheets=2 padded=0 half_form=None"},
           Case{b::SpiralWireO{}, k::Booklet{}, false, 8, 1, 0, 8,
                "Spiral / Wire-O plan built n_leaves=8 n_sheets=8 double_sided=false punch_margin_mm=8"},
       }) {
    auto job = any_job(c.binding, c.kind);
    if (c.duplex) job.duplex = core::Duplex::LongEdge;
    // Clearing comes before make_planner, so the comparison below covers both making the planner
    // and planning, and holds no line from an earlier case.
    log.clear();
    auto p = make_planner(job)->plan(job);
    ASSERT_TRUE(p) << core::debug_text(c.binding) << " " << core::debug_text(c.kind) << ": " << p.error().message();
    EXPECT_EQ(p->sheets.size(), c.sheets) << core::debug_text(c.kind);
    EXPECT_EQ(p->sheets[0].front.size(), c.front) << core::debug_text(c.kind);
    EXPECT_EQ(p->sheets[0].back.size(), c.back) << core::debug_text(c.kind);
    EXPECT_EQ(p->total_pages_used, c.used) << core::debug_text(c.kind);
    // The edge is set by the binding alone: the spiral case has it although its kind is Booklet.
    EXPECT_EQ(p->spiral_binding_edge.has_value(), std::holds_alternative<b::SpiralWireO>(c.binding));
    EXPECT_EQ(log.lines(), std::vector<std::string>{std::string(c.log)});
  }
}

TEST(PlannerFactory, SpiralEdgeFollowsTheBindingAxis) {
  // Auto gives the left edge, just as Vertical does.
  for (auto [axis, edge] : {std::pair{core::BindingAxis::Horizontal, BindingEdge::Top},
                            std::pair{core::BindingAxis::Vertical, BindingEdge::Left},
                            std::pair{core::BindingAxis::Auto, BindingEdge::Left}}) {
    auto job = any_job(core::binding::SpiralWireO{}, core::imposition::NUp{1, 1});
    job.binding_axis = axis;
    job.inputs = {input(1, 2, 200, 100), input(2, 2, 200, 100)};  // landscape pages do not move the edge
    auto p = make_planner(job)->plan(job);
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(p->spiral_binding_edge, edge);
    EXPECT_EQ(p->spiral_punch_margin_mm, 8.0f);
  }
}

TEST(PlannerFactory, CoverIsTakenOffOutsideTheRestOfTheChain) {
  auto job = any_job(core::binding::PerfectBound{8}, core::imposition::NUp{1, 1});
  job.duplex = core::Duplex::LongEdge;
  job.inputs = {input(1, 10, 200, 600)};
  // The range is applied before the cover is taken off: the cover gets 1:2 and 1:9, the ends of
  // the range, and not 1:1 and 1:10, the ends of the input.
  job.imposition.page_range = "2-9";
  job.cover.source = core::CoverSource::MainInput;
  job.creep.paper_thickness_mm = 0.1;
  job.master_front.cells.resize(1);
  job.master_front.cells[0].rotation_deg = -1;
  job.master_front.cells[0].hidden = true;
  auto p = make_planner(job)->plan(job);
  ASSERT_TRUE(p) << p.error().message();
  // The body is pages 3 to 8 of the range, padded to one signature of 8.
  ASSERT_EQ(p->sheets.size(), 2u);
  EXPECT_EQ(testing::shown(p->sheets[0].front), (std::vector<std::string>{"-", "1:3"}));
  // This side carries the fourth and fifth body pages, 1:6 and 1:7, so hiding cell 0 removes a
  // real page here.
  EXPECT_EQ(testing::shown(p->sheets[1].back), (std::vector<std::string>{"-", "1:6"}));  // cell 0 hidden
  // Cell 0 on this side is the blank eighth page of the signature and would show "-" even if it
  // were not hidden, so the flag has to be checked.
  EXPECT_TRUE(p->sheets[0].front[0].hidden);
  ASSERT_TRUE(p->cover);
  EXPECT_EQ(p->cover->body_pages, 8u);
  // The two padding pages count toward the spine: 8 body pages are 4 leaves of 0.1 mm.
  EXPECT_DOUBLE_EQ(p->cover->spine_mm, 2 * 0.2 + 0.1 * 4);
  // The hidden-cell step never sees the cover sheet.
  EXPECT_EQ(testing::shown(p->cover->sheet.front), (std::vector<std::string>{"1:9", "1:2"}));
  EXPECT_FALSE(p->cover->sheet.front[0].hidden);
}

TEST(PlannerFactory, RefusesSheetsPdfCannotHold) {
  const std::string refusal =
      " pt is beyond what PDF can hold: each side must be at most 14400 pt and at least "
      "1.1754944e-38 pt";
  struct Case {
    double w, h;
    std::string error;  // empty when the job plans
  };
  // One side out of range is enough for a refusal, and the upper limit is inclusive: 14400.5 fails
  // while 14400 on both sides plans.
  for (const Case& c : {Case{1e308, 1e308, "sheet size 1e308 x 1e308" + refusal},
                        Case{400, 14400.5, "sheet size 400.0 x 14400.5" + refusal},
                        Case{1e-300, 600, "sheet size 1e-300 x 600.0" + refusal}, Case{14400, 14400, ""}}) {
    // Both orientations: the automatic one plans each.
    for (auto orientation : {core::Orientation::Portrait, core::Orientation::Auto}) {
      auto job = any_job(core::binding::None{}, core::imposition::NUp{2, 2});
      job.sheet.width_pt = c.w;
      job.sheet.height_pt = c.h;
      job.orientation = orientation;
      auto p = make_planner(job)->plan(job);
      if (c.error.empty()) {
        EXPECT_TRUE(p) << p.error().message();
      } else {
        // This must stop the test, because error() may not be read from a result that holds a
        // plan.
        ASSERT_FALSE(p) << c.w << " x " << c.h;
        // The same text is expected for both orientations, so the message gives width and height
        // as the job has them, not as turned.
        EXPECT_EQ(p.error().message(), "planner: " + c.error);
      }
    }
  }
}

// An A5 booklet on SRA4 at actual size: its 296 mm spread fits the sheet only turned.
TEST(PlannerFactory, AutoOrientationTurnsTheSheetForASpreadThatFitsOnlyTurned) {
  // Points per millimetre: 72 points and 25.4 mm to the inch.
  constexpr double mm = 72 / 25.4;
  auto job = any_job(core::binding::SaddleStitch{}, core::imposition::Booklet{});
  job.sheet.width_pt = 225 * mm;
  job.sheet.height_pt = 320 * mm;
  job.duplex = core::Duplex::LongEdge;
  job.inputs = {input(1, 16, 148 * mm, 210 * mm)};
  job.master_front.cells.resize(2);
  // At actual size the pages are not shrunk to their cells, so the spread keeps its 2 × 148 mm and
  // the sheet has to give way.
  for (auto& cell : job.master_front.cells) cell.fit_mode = core::FitMode::ActualSize;

  job.orientation = core::Orientation::Auto;
  auto turned = make_planner(job)->plan(job);
  ASSERT_TRUE(turned) << turned.error().message();
  // A width of 320 mm shows that the long side now runs across; the tolerance covers rounding in
  // the conversion to points.
  EXPECT_NEAR(turned->sheet_size_pt.w, 320 * mm, 1e-9);

  // Held upright, every page of it is cut off: the refusal names the pages and edges.
  job.orientation = core::Orientation::Portrait;
  auto upright = make_planner(job)->plan(job);
  ASSERT_FALSE(upright);
  // The spread is centred, so (296 - 225) / 2 = 35.5 mm is lost at either side. All 16 pages are
  // affected: three are named and 13 counted. Cells on the back keep the number of the front cell
  // they lie behind while columns count from the left, which is why page 2 is in cell 2 but column
  // 1.
  EXPECT_EQ(
      upright.error().message(),
      "planner: the sheets cannot be printed as laid out: page 16 in cell 1 (column 1) is cut off by 35.5 mm at the "
      "left edge of sheet 1; page 1 in cell 2 (column 2) is cut off by 35.5 mm at the right edge of sheet 1; "
      "page 2 in cell 2 (column 1) is cut off by 35.5 mm at the left edge of the back of sheet 1; and 13 more; set "
      "Cell scale to fit each page to its cell");
}

// Pages at their own size on half an A3 sheet: an A4 page written 595 × 842 pt, 0.04 mm
// taller than its cell, fits it; a US Letter page fits neither way, and the refusal tells
// the way that cuts least and what prints the pages whole.
TEST(PlannerFactory, PagesAtTheirOwnSizeFitWithinATenthOfAMillimetre) {
  constexpr double mm = 72 / 25.4;
  auto job = any_job(core::binding::None{}, core::imposition::NUp{2, 1});
  job.orientation = core::Orientation::Auto;
  job.sheet.width_pt = 297 * mm;
  job.sheet.height_pt = 420 * mm;
  job.master_front.cells.resize(1);
  job.master_front.cells[0].rotation_deg = -1;
  job.master_front.cells[0].fit_mode = core::FitMode::ActualSize;
  job.inputs = {input(1, 2, 595, 842)};
  auto a4 = make_planner(job)->plan(job);
  ASSERT_TRUE(a4) << a4.error().message();
  EXPECT_NEAR(a4->sheet_size_pt.w, 420 * mm, 1e-9);
  // A scale of exactly 1 shows that the page was let through as it is, not shrunk to remove the
  // excess.
  for (const PlacedCell& cell : a4->sheets[0].front) EXPECT_EQ(cell.transform.a, 1);

  job.inputs = {input(1, 2, 612, 792)};
  auto letter = make_planner(job)->plan(job);
  ASSERT_FALSE(letter);
  // Two Letter pages are 2 × 215.9 = 431.8 mm wide, so across 420 mm they lose 5.9 mm a side;
  // across 297 mm it would be 67.4 mm, so the turned sheet is the one reported. Unlike the
  // booklet's refusal, this one can also suggest fewer columns or rows.
  EXPECT_EQ(
      letter.error().message(),
      "planner: the sheets cannot be printed as laid out: page 1 in cell 1 (column 1) is cut off by 5.9 mm at the "
      "left edge of sheet 1; page 2 in cell 2 (column 2) is cut off by 5.9 mm at the right edge of sheet 1; set "
      "Cell scale to fit each page to its cell, or use fewer columns or rows");
}

// A step and repeat 3 × 2 that is 3 mm wider than the sheet: each edge is told once, with
// its column, its cells and what would fit.
TEST(PlannerFactory, AGridCutOffTheSheetNamesItsColumnsAndWhatWouldFit) {
  constexpr double mm = 72 / 25.4;
  auto job = any_job(core::binding::None{}, core::imposition::StepRepeat{3, 2, 1});
  job.orientation = core::Orientation::Landscape;
  job.sheet.width_pt = 309 * mm;
  job.sheet.height_pt = 200 * mm;
  // Across the sheet, 3 × 100 + 2 × 6 = 312 mm meets 309 mm, which cuts 1.5 mm at each side. Down
  // the sheet, 2 × 60 + 6 = 126 mm fits into 200 mm, so no top or bottom edge is named.
  job.gutter = {6 * mm, 6 * mm};
  job.inputs = {input(1, 1, 100 * mm, 60 * mm)};
  job.master_front.cells.resize(6);
  for (auto& cell : job.master_front.cells) {
    cell.rotation_deg = 0;
    cell.fit_mode = core::FitMode::ActualSize;
  }
  auto refused = make_planner(job)->plan(job);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "planner: the sheets cannot be printed as laid out: page 1 in cells 1 and 4 (column 1) is cut off by 1.5 mm at "
            "the left edge of sheet 1: gutters of 4.5 mm or 2 columns at this gutter would fit; page 1 in cells 3 and "
            "6 (column 3) is cut off by 1.5 mm at the right edge of sheet 1: gutters of 4.5 mm or 2 columns at this "
            "gutter would fit");
  // Either way out plans.
  job.gutter.h = 4.5 * mm;
  EXPECT_TRUE(make_planner(job)->plan(job));
  // The wide gutter is restored so that the second way out is tried alone: two columns take 2 ×
  // 100 + 6 = 206 mm.
  job.gutter.h = 6 * mm;
  job.imposition.kind = core::imposition::StepRepeat{2, 2, 1};
  EXPECT_TRUE(make_planner(job)->plan(job));

  // A gang run has no columns to set: only the gutters are offered.
  job.imposition.kind = core::imposition::GangRun{{core::GangLane{id_of(1), 6}}};
  refused = make_planner(job)->plan(job);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("gutters of 4.5 mm would fit"), std::string::npos) << refused.error().message();
  EXPECT_EQ(refused.error().message().find("columns"), std::string::npos) << refused.error().message();
}

}  // namespace
}  // namespace folv::plan
