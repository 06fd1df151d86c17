#include "plan_notices.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "folv/core/record.hpp"
#include "folv/plan/plan_summary.hpp"
#include "plan_fixtures.hpp"
#include "units.hpp"

namespace folv::plan {
namespace {

using testing::input;

constexpr double kMm = points_per_mm;

// Four 85 × 55 mm cards, 2 × 2 at actual size on a 200 × 150 mm sheet, 4 mm apart.
core::Job four_cards() {
  core::Job job;
  job.sheet.width_pt = 200 * kMm;
  job.sheet.height_pt = 150 * kMm;
  job.orientation = core::Orientation::Landscape;
  job.gutter = {4 * kMm, 4 * kMm};
  job.imposition.kind = core::imposition::StepRepeat{2, 2, 1};
  job.master_front.cells.resize(4);
  for (auto& cell : job.master_front.cells) {
    cell.rotation_deg = 0;
    cell.fit_mode = core::FitMode::ActualSize;
  }
  job.inputs = {input(1, 1, 85 * kMm, 55 * kMm)};
  job.vdp.emplace();
  return job;
}

core::field_binding::Overlay field(std::string name, std::optional<std::uint32_t> cell, core::Rect rect) {
  core::field_binding::Overlay o;
  o.name = std::move(name);
  o.cell_index = cell;
  o.rect_pt = rect;
  return o;
}

// A box `dx`, `dy` from the lower-left corner of the trim of `cell`, `w` × `h`, in mm.
core::Rect on(const Plan& plan, std::uint32_t cell, double dx, double dy, double w = 30, double h = 8) {
  const core::Rect& t = plan.sheets[0].front[cell].trim_rect_pt;
  return {t.x + dx * kMm, t.y + dy * kMm, w * kMm, h * kMm};
}

Plan planned(const core::Job& job) {
  auto p = make_planner(job)->plan(job);
  EXPECT_TRUE(p) << p.error().message();
  return p ? std::move(*p) : Plan{};
}

TEST(PlanNotices, FieldsBarcodesAndMarksOffTheirCellsAreNamedWithTheirSheet) {
  core::Job job = four_cards();
  const Plan base = planned(job);
  ASSERT_EQ(base.sheets.size(), 1u);
  const core::Rect& first = base.sheets[0].front[0].trim_rect_pt;
  job.vdp->fields = {field("inside", 0, on(base, 0, 10, 10)),
                     field("across", 1, on(base, 1, 70, 10)),   // runs 15 mm past the right trim
                     field("neighbour", 2, on(base, 3, 10, 10)),  // on the card beside its own
                     field("every card", std::nullopt, on(base, 3, 5, 40)),
                     field("in the margin", std::nullopt, {1, 1, 20, 10}),
                     field("no such cell", 9, {1, 1, 20, 10})};
  job.vdp->fields.push_back(core::field_binding::InPdfMarker{"marker"});
  job.vdp->barcodes = {core::BarcodeField{.name = "code", .cell_index = 0, .rect_pt = on(base, 0, 50, -5, 20, 20)}};
  job.master_front.marks.cut.manual_marks = {
      core::ManualMark{.id = "corner", .x_pt = first.x, .y_pt = first.y},
      core::ManualMark{.id = "on the card", .x_pt = first.x + 20 * kMm, .y_pt = first.y + 20 * kMm}};

  const Plan p = planned(job);
  const std::vector<PlanNotice> expected = {
      plan_notice::AcrossTrim{"across", 1, 1}, plan_notice::OutsideCell{"neighbour", 1, 2},
      plan_notice::OutsideCell{"in the margin", 1, std::nullopt}, plan_notice::AcrossTrim{"code", 1, 0},
      plan_notice::AcrossTrim{"on the card", 1, 0}};
  EXPECT_EQ(p.notices, expected);
  EXPECT_TRUE(p.warnings.empty());
}

TEST(PlanNotices, PagesClippedByTheirCellsTurnedToFitAndTheReply) {
  // 85 × 55 mm cards in cells declared 90 × 50 mm: 5 mm of their height is cut.
  core::Job job = four_cards();
  job.bleed.retain_trim_size = true;
  for (auto& cell : job.master_front.cells) cell.rect_pt = {0, 0, 90 * kMm, 50 * kMm};
  Plan p = planned(job);
  ASSERT_EQ(p.notices.size(), 1u);
  const auto* clipped = std::get_if<plan_notice::PagesClipped>(&p.notices[0]);
  ASSERT_TRUE(clipped);
  EXPECT_NEAR(clipped->width_mm, 0, 1e-9);
  EXPECT_NEAR(clipped->height_mm, 5, 1e-9);

  // Cards 0.11 pt taller than their declared cells, as an A4 page written 842 pt high is
  // in an A4 cell: less than 0.1 mm, which no printer shows.
  job = four_cards();
  job.bleed.retain_trim_size = true;
  for (auto& cell : job.master_front.cells) cell.rect_pt = {0, 0, 85 * kMm, 55 * kMm};
  job.inputs = {input(1, 1, 85 * kMm, 55 * kMm + 0.11)};
  EXPECT_TRUE(planned(job).notices.empty());

  // The cards' own size in the cells: nothing is cut. Portrait cards in automatic cells
  // that are landscape are turned to fit, which the plan tells.
  job = four_cards();
  EXPECT_TRUE(planned(job).notices.empty());
  job.inputs = {input(1, 1, 55 * kMm, 85 * kMm)};
  for (auto& cell : job.master_front.cells) cell.rotation_deg = -1;
  job.vdp.reset();
  p = planned(job);
  EXPECT_EQ(p.notices, std::vector<PlanNotice>{plan_notice::PagesTurned{1}});
  const std::string reply = core::to_json_text(PlanSummary::of(p));
  EXPECT_NE(reply.find(R"("notices":[{"PagesTurned":{"sheet":1}}],"cover")"), std::string::npos) << reply;
}

TEST(PlanNotices, SaddleStitchesBeyondWhatTheyHold) {
  struct Case {
    std::uint32_t pages;
    double paper_mm;
    bool told;
  };
  // 25 sheets of 0.1 mm fold to 5 mm and hold; 26 sheets, or 0.2 mm paper at 15, do not.
  for (const Case& c : {Case{100, 0.1, false}, Case{104, 0.05, true}, Case{60, 0.2, true}, Case{8, 0.1, false}}) {
    core::Job job;
    job.sheet.width_pt = 420 * kMm;
    job.sheet.height_pt = 297 * kMm;
    job.orientation = core::Orientation::Landscape;
    job.imposition.kind = core::imposition::Booklet{};
    job.binding = core::binding::SaddleStitch{};
    job.duplex = core::Duplex::ShortEdge;
    job.creep.paper_thickness_mm = c.paper_mm;
    job.inputs = {input(1, c.pages, 210 * kMm, 297 * kMm)};
    const Plan p = planned(job);
    const std::uint32_t sheets = c.pages / 4;
    if (c.told) {
      const std::vector<PlanNotice> told = {plan_notice::SaddleStitchTooThick{sheets, 2 * sheets * c.paper_mm}};
      EXPECT_EQ(p.notices, told) << c.pages;
    } else {
      EXPECT_TRUE(p.notices.empty()) << c.pages;
    }
  }
}

// An A3 sheet of `kind`, turned as suits it, with `cells` automatic cells at `fit`.
core::Job a3_job(core::ImpositionKind kind, std::size_t cells, core::FitMode fit, core::Input page) {
  core::Job job;
  job.sheet.width_pt = 297 * kMm;
  job.sheet.height_pt = 420 * kMm;
  job.orientation = core::Orientation::Auto;
  job.imposition.kind = std::move(kind);
  job.master_front.cells.resize(cells);
  for (std::uint32_t i = 0; i < cells; ++i) {
    job.master_front.cells[i].index = i;
    job.master_front.cells[i].rotation_deg = -1;
    job.master_front.cells[i].fit_mode = fit;
  }
  job.inputs = {std::move(page)};
  return job;
}

std::optional<plan_notice::PagesScaled> scaled_notice(const Plan& p) {
  for (const PlanNotice& notice : p.notices)
    if (const auto* scaled = std::get_if<plan_notice::PagesScaled>(&notice)) return *scaled;
  return std::nullopt;
}

// The scale chosen for the cells holds for every slot of the layout, however many: a gang
// run of 40 cards over the 32 cells a page once wrote, a 2 × 2 grid over the two cells of
// a 2 × 1 one.
TEST(CellScale, HoldsForTheSlotsPastTheCellsListed) {
  struct Case {
    const char* name;
    core::ImpositionKind kind;
    std::size_t cells;
    core::Input page;
    std::size_t placed;
  };
  const Case cases[] = {
      {"gang run of 40 cards", core::imposition::GangRun{{core::GangLane{testing::id_of(1), 40}}}, 32,
       input(1, 1, 50 * kMm, 30 * kMm), 40},
      {"2 x 2 A6", core::imposition::NUp{2, 2}, 2, input(1, 4, 105 * kMm, 148 * kMm), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Plan p = planned(a3_job(c.kind, c.cells, core::FitMode::ActualSize, c.page));
    std::size_t placed = 0;
    for (const PlannedSheet& sheet : p.sheets) {
      for (const PlacedCell& cell : sheet.front) {
        if (!cell.source) continue;
        ++placed;
        EXPECT_NEAR(std::hypot(cell.transform.a, cell.transform.b), 1, 1e-9) << "cell " << cell.cell_index;
      }
    }
    EXPECT_EQ(placed, c.placed);
    EXPECT_FALSE(scaled_notice(p));
  }
}

// Every scale other than 100 % is told, and so are pages placed at more than one.
TEST(PlanNotices, PagesPlacedAtAScaleOtherThan100) {
  // A US Letter page fitted to half an A3 sheet; an A4 page written 595 × 842 pt, fitted
  // to a cell 0.04 mm shorter, still shows at 100 %.
  Plan p = planned(a3_job(core::imposition::NUp{2, 1}, 0, core::FitMode::FitInside, input(1, 2, 612, 792)));
  EXPECT_EQ(scaled_notice(p), (plan_notice::PagesScaled{1, 97.3, 97.3}));
  p = planned(a3_job(core::imposition::NUp{2, 1}, 0, core::FitMode::FitInside, input(1, 2, 595, 842)));
  EXPECT_FALSE(scaled_notice(p));

  // Cells of two scales: the slots past them cannot take one and are fitted.
  core::Job mixed =
      a3_job(core::imposition::NUp{2, 2}, 2, core::FitMode::ActualSize, input(1, 4, 105 * kMm, 148 * kMm));
  mixed.master_front.cells[1].fit_mode = core::FitMode::FitInside;
  p = planned(mixed);
  EXPECT_EQ(scaled_notice(p), (plan_notice::PagesScaled{1, 100, 141.4}));
  const std::string reply = core::to_json_text(PlanSummary::of(p));
  EXPECT_NE(reply.find(R"({"PagesScaled":{"sheet":1,"min_pct":100.0,"max_pct":141.4}})"), std::string::npos) << reply;
}

TEST(PlanNotices, HiddenCellsAreNotCountedAsPlacedPages) {
  // A data merge of three records over four cards hides the last card.
  core::Job job = four_cards();
  job.vdp.reset();
  Plan p = planned(job);
  p.sheets[0].front[3].hidden = true;
  const std::string reply = core::to_json_text(PlanSummary::of(p));
  EXPECT_NE(reply.find(R"("placed_pages":3,)"), std::string::npos) << reply;
}

}  // namespace
}  // namespace folv::plan
