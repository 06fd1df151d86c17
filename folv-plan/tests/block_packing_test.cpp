#include "block_packing.hpp"

#include <cmath>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "folv/plan/planner.hpp"
#include "plan_fixtures.hpp"
#include "planner_booklet.hpp"
#include "planner_nup.hpp"
#include "units.hpp"

namespace folv::plan {
namespace {

using testing::input;

constexpr double kMm = points_per_mm;

// A job whose every cell places its page at actual size, with 3 mm of bleed all round.
core::Job actual_size_job(double sheet_w_mm, double sheet_h_mm, core::ImpositionKind kind, std::uint32_t cells) {
  core::Job job;
  job.sheet.width_pt = sheet_w_mm * kMm;
  job.sheet.height_pt = sheet_h_mm * kMm;
  job.orientation = core::Orientation::Portrait;
  job.imposition.kind = std::move(kind);
  job.imposition.overflow = core::OverflowPolicy::PadBlanks;
  job.bleed.mode = core::BleedMode::Symmetric;
  job.bleed.manual = {3 * kMm, 3 * kMm, 3 * kMm, 3 * kMm};
  job.master_front.cells.resize(cells);
  for (auto& cell : job.master_front.cells) {
    cell.rotation_deg = 0;
    cell.fit_mode = core::FitMode::ActualSize;
  }
  return job;
}

// The sorted distinct left (or bottom) trim edges of a side and the gaps between them.
std::vector<double> gaps(const std::vector<PlacedCell>& cells, bool across) {
  std::vector<double> starts, ends;
  for (const auto& c : cells) {
    const core::Rect& t = c.trim_rect_pt;
    starts.push_back(across ? t.x : t.y);
    ends.push_back(across ? t.x + t.w : t.y + t.h);
  }
  std::ranges::sort(starts);
  std::ranges::sort(ends);
  starts.erase(std::unique(starts.begin(), starts.end(), [](double a, double b) { return b - a < 0.01; }),
               starts.end());
  ends.erase(std::unique(ends.begin(), ends.end(), [](double a, double b) { return b - a < 0.01; }), ends.end());
  std::vector<double> out;
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) out.push_back(starts[i + 1] - ends[i]);
  return out;
}

TEST(BlockPacking, CardsStandTheTypedGuttersApartAndTheBlockIsCentred) {
  struct Case {
    core::ImpositionKind kind;
    double gutter_mm;
  };
  for (const Case& c : {Case{core::imposition::StepRepeat{3, 7, 1}, 6}, Case{core::imposition::NUp{3, 7}, 6},
                        Case{core::imposition::StepRepeat{3, 7, 1}, 2}}) {
    core::Job job = actual_size_job(320, 450, c.kind, 21);
    job.gripper_anchor = core::GripperAnchor::PaperCentre;
    job.gutter = {c.gutter_mm * kMm, c.gutter_mm * kMm};
    job.inputs = {input(1, 21, 85 * kMm, 55 * kMm)};
    auto p = make_planner(job)->plan(job);
    ASSERT_TRUE(p) << p.error().message();
    const auto& cells = p->sheets[0].front;
    for (const auto& cell : cells) {
      EXPECT_NEAR(cell.trim_rect_pt.w, 85 * kMm, 1e-9);
      EXPECT_NEAR(cell.trim_rect_pt.h, 55 * kMm, 1e-9);
    }
    for (double g : gaps(cells, true)) EXPECT_NEAR(g / kMm, c.gutter_mm, 1e-9);
    for (double g : gaps(cells, false)) EXPECT_NEAR(g / kMm, c.gutter_mm, 1e-9);
    ASSERT_TRUE(p->block);
    const core::SheetMargins& m = p->block->margins_pt;
    EXPECT_NEAR(m.left, m.right, 0.1 * kMm);
    EXPECT_NEAR(m.top, m.bottom, 0.1 * kMm);
    EXPECT_NEAR(p->block->gutter_h_pt / kMm, c.gutter_mm, 1e-9);
    // Between two cards each keeps half the gutter of bleed at most.
    const PlacedCell& inner = cells[4];
    EXPECT_NEAR(inner.effective_bleed.left / kMm, std::min(3.0, c.gutter_mm / 2), 1e-9);
    EXPECT_TRUE(p->warnings.empty());
  }
}

TEST(BlockPacking, TheBlockIsCentredInTheUsableAreaWhereverItSitsAndTheBackStaysBehind) {
  // At the gripper the usable area keeps its place against the margins, paper-centred it is
  // centred on the sheet; either way the block with its marks is centred in it, so the two
  // differ only where the margins do. A back printed from its own plate lies behind the
  // front; a tumbled single plate evens the margins it turns across.
  struct Case {
    core::ImpositionKind kind;
    std::optional<core::Duplex> duplex;
    bool corner_marks;
    bool evened;
  };
  const Case cases[] = {{core::imposition::StepRepeat{3, 5, 1}, std::nullopt, false, false},
                        {core::imposition::StepRepeat{3, 5, 1}, std::nullopt, true, false},
                        {core::imposition::NUp{3, 5}, core::Duplex::LongEdge, true, false},
                        {core::imposition::NUp{3, 5}, core::Duplex::ShortEdge, true, false},
                        {core::imposition::WorkTumble{}, std::nullopt, true, true},
                        {core::imposition::StepRepeat{3, 7, 1}, std::nullopt, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(core::debug_text(c.kind));
    core::Job job = actual_size_job(320, 450, c.kind, 24);
    job.duplex = c.duplex;
    job.margins = {12 * kMm, 10 * kMm, 20 * kMm, 10 * kMm};
    job.gutter = {4 * kMm, 4 * kMm};
    if (c.corner_marks) {
      job.master_front.marks.cut.corner_marks = core::MarkStyle{
          .length_pt = 5 * kMm, .weight_pt = 0.25, .offset_pt = 2 * kMm, .style = core::MarkLineStyle::LCorner};
    }
    job.inputs = {input(1, 30, 85 * kMm, 55 * kMm)};
    auto p = make_planner(job)->plan(job);
    ASSERT_TRUE(p) << p.error().message();
    ASSERT_TRUE(p->block);
    const core::SheetMargins& m = p->block->margins_pt;
    EXPECT_NEAR(m.left, m.right, 0.01);
    const double top = c.evened ? 20 : 12;
    EXPECT_NEAR(m.top - top * kMm, m.bottom - 20 * kMm, 0.01);
    const PlannedSheet& sheet = p->sheets[0];
    const core::Size size{job.sheet.width_pt, job.sheet.height_pt};
    for (std::size_t i = 0; i < sheet.back.size(); ++i) {
      const core::Rect behind = back_rect(sheet.front[i].trim_rect_pt, size, c.duplex == core::Duplex::ShortEdge);
      EXPECT_NEAR(sheet.back[i].trim_rect_pt.x, behind.x, 1e-9);
      EXPECT_NEAR(sheet.back[i].trim_rect_pt.y, behind.y, 1e-9);
    }
    job.gripper_anchor = core::GripperAnchor::PaperCentre;
    p = make_planner(job)->plan(job);
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_NEAR(p->block->margins_pt.top, p->block->margins_pt.bottom, 0.01);
    // With even margins the two are one layout.
    job.margins.top = job.margins.bottom;
    const auto centred = make_planner(job)->plan(job);
    job.gripper_anchor = core::GripperAnchor::GripperSide;
    const auto gripped = make_planner(job)->plan(job);
    ASSERT_TRUE(centred && gripped);
    EXPECT_NEAR(centred->block->margins_pt.bottom, gripped->block->margins_pt.bottom, 1e-9);
  }
}

TEST(BlockPacking, AnA4AtItsOwnSizeOnA3IsCentredAtTheGripper) {
  // One A4 page at 100 % on an A3 sheet without margins, with crop marks: its trim stands as
  // far from the top edge as from the bottom, never on the paper's edge.
  for (const core::Orientation orientation : {core::Orientation::Portrait, core::Orientation::Auto}) {
    core::Job job = actual_size_job(297, 420, core::imposition::NUp{1, 1}, 1);
    job.orientation = orientation;
    job.master_front.marks.cut.corner_marks = core::MarkStyle{
        .length_pt = 5 * kMm, .weight_pt = 0.25, .offset_pt = 2 * kMm, .style = core::MarkLineStyle::LCorner};
    job.inputs = {input(1, 1, 210 * kMm, 297 * kMm)};
    auto p = make_planner(job)->plan(job);
    ASSERT_TRUE(p) << p.error().message();
    const core::Rect& trim = p->sheets[0].front[0].trim_rect_pt;
    const core::Size sheet = p->sheet_size_pt;
    EXPECT_NEAR(trim.y, sheet.h - trim.y - trim.h, 0.1 * kMm);
    EXPECT_NEAR(trim.x, sheet.w - trim.x - trim.w, 0.1 * kMm);
    if (orientation == core::Orientation::Portrait) EXPECT_NEAR(trim.y / kMm, 61.5, 1e-6);
  }
}

TEST(BlockPacking, BookletSpreadsMeetAtTheFoldOnEverySheet) {
  for (auto [w, h] : {std::pair{297.0, 210.0}, std::pair{320.0, 225.0}, std::pair{450.0, 320.0}}) {
    core::Job job = actual_size_job(w, h, core::imposition::Booklet{}, 2);
    job.orientation = core::Orientation::Landscape;
    job.duplex = core::Duplex::ShortEdge;
    job.binding = core::binding::SaddleStitch{};
    job.binding_axis = core::BindingAxis::Vertical;
    job.gutter = {6 * kMm, 6 * kMm};  // typed, but a fold has no gap
    job.inputs = {input(1, 8, 148 * kMm, 210 * kMm)};
    auto p = make_planner(job)->plan(job);
    ASSERT_TRUE(p) << p.error().message();
    for (const auto& sheet : p->sheets) {
      for (const auto* side : {&sheet.front, &sheet.back}) {
        ASSERT_EQ(side->size(), 2u);
        const PlacedCell& l = (*side)[0].trim_rect_pt.x < (*side)[1].trim_rect_pt.x ? (*side)[0] : (*side)[1];
        const PlacedCell& r = &l == &(*side)[0] ? (*side)[1] : (*side)[0];
        EXPECT_NEAR(l.trim_rect_pt.x + l.trim_rect_pt.w, r.trim_rect_pt.x, 1e-9) << w;
        EXPECT_NEAR(l.trim_rect_pt.w, 148 * kMm, 1e-9);
        EXPECT_EQ(l.effective_bleed.right, 0);
        EXPECT_EQ(r.effective_bleed.left, 0);
        EXPECT_NEAR(l.effective_bleed.left, 3 * kMm, 1e-9);
        // The block is centred on the sheet.
        EXPECT_NEAR(l.trim_rect_pt.x + r.trim_rect_pt.x + r.trim_rect_pt.w, w * kMm, 1e-6);
      }
      ASSERT_EQ(sheet.folds_front.size(), 1u);
      EXPECT_NEAR(sheet.folds_front[0].position_pt, w * kMm / 2, 1e-6);
    }
  }
}

TEST(BlockPacking, PerfectBoundBodiesKeepTheTypedSpineGapAndBacksStayInRegister) {
  core::Job job = actual_size_job(450, 320, core::imposition::Booklet{}, 2);
  job.orientation = core::Orientation::Landscape;
  job.duplex = core::Duplex::LongEdge;
  job.binding = core::binding::PerfectBound{4};
  job.binding_axis = core::BindingAxis::Vertical;
  job.margins = {0, 0, 0, 40 * kMm};  // an off-centre usable area
  job.gutter = {4 * kMm, 0};
  job.inputs = {input(1, 8, 148 * kMm, 210 * kMm)};
  auto p = PerfectBoundPlanner().plan(job);
  ASSERT_TRUE(p) << p.error().message();
  const PlannedSheet& sheet = p->sheets[0];
  const auto gap = gaps(sheet.front, true);
  ASSERT_EQ(gap.size(), 1u);
  EXPECT_NEAR(gap[0] / kMm, 4, 1e-9);
  // Each back page lies exactly behind its front page; a landscape sheet turned on its long
  // edge is mirrored across its height, so the fold stays where it is.
  const core::Size size{job.sheet.width_pt, job.sheet.height_pt};
  for (std::size_t i = 0; i < 2; ++i) {
    const core::Rect behind = back_rect(sheet.front[i].trim_rect_pt, size, false);
    EXPECT_NEAR(sheet.back[i].trim_rect_pt.x, behind.x, 1e-9);
    EXPECT_NEAR(sheet.back[i].trim_rect_pt.y, behind.y, 1e-9);
  }
  ASSERT_EQ(sheet.folds_back.size(), 1u);
  EXPECT_NEAR(sheet.folds_back[0].position_pt, sheet.folds_front[0].position_pt, 1e-9);
  EXPECT_GT(sheet.folds_front[0].position_pt, size.w / 2);  // the block sits right of the margin
}

TEST(BlockPacking, ManualRectanglesKeepTheirPlaceAndOversizedBlocksAreReported) {
  core::Job job = actual_size_job(200, 200, core::imposition::NUp{2, 1}, 2);
  job.master_front.cells[1].rect_override_pt = core::Rect{10, 10, 50, 50};
  job.inputs = {input(1, 2, 120 * kMm, 50 * kMm)};
  auto p = NUpPlanner().plan(job);
  ASSERT_TRUE(p) << p.error().message();
  const PlacedCell& manual = p->sheets[0].front[1];
  EXPECT_EQ(manual.cell_rect_pt.x, 10);
  // The first page alone is 126 mm with its bleed, wider than its column allows, but packed
  // it fits the 200 mm sheet; two at actual size would not.
  EXPECT_TRUE(p->warnings.empty());
  job.master_front.cells[1].rect_override_pt.reset();
  p = NUpPlanner().plan(job);
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_EQ(p->warnings.size(), 1u);
  EXPECT_EQ(p->warnings[0], PlanWarning(plan_warning::BlockDoesNotFit{1}));
  // Through the whole chain the geometry check refuses pages the sheet cuts off; bleed
  // alone off the sheet is left to the block's warning.
  job.orientation = core::Orientation::Portrait;
  auto chained = make_planner(job)->plan(job);
  ASSERT_FALSE(chained);
  EXPECT_EQ(
      chained.error().message(),
      "planner: the sheets cannot be printed as laid out: page 1 in cell 1 (column 1) is cut off by 20.0 mm at the left "
      "edge of sheet 1; page 2 in cell 2 (column 2) is cut off by 20.0 mm at the right edge of sheet 1; set Cell "
      "scale to fit each page to its cell, or use fewer columns or rows");
  job.inputs = {input(1, 2, 98 * kMm, 50 * kMm)};  // 196 mm of trims, 202 mm with their bleed
  chained = make_planner(job)->plan(job);
  ASSERT_TRUE(chained) << chained.error().message();
  EXPECT_EQ(chained->warnings, p->warnings);
}

}  // namespace
}  // namespace folv::plan
