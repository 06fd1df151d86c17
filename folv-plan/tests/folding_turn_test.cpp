#include "folv/plan/folding_turn.hpp"

#include <algorithm>
#include <optional>
#include <variant>

#include <gtest/gtest.h>

#include "folv/plan/planner.hpp"
#include "plan_fixtures.hpp"
#include "units.hpp"

namespace folv::plan {
namespace {

using testing::input;
using D = core::Duplex;
using O = core::Orientation;

// A 16-page booklet of w × h mm pages on a sheet_w × sheet_h mm sheet.
core::Job folded_booklet(double w, double h, double sheet_w, double sheet_h, bool actual_size) {
  core::Job job;
  job.sheet.width_pt = sheet_w * points_per_mm;
  job.sheet.height_pt = sheet_h * points_per_mm;
  job.orientation = O::Auto;
  job.imposition.kind = core::imposition::Booklet{};
  job.binding = core::binding::SaddleStitch{};
  job.inputs = {input(1, 16, w * points_per_mm, h * points_per_mm)};
  if (actual_size) {
    job.master_front.cells.resize(2);
    for (auto& cell : job.master_front.cells) cell.fit_mode = core::FitMode::ActualSize;
  }
  return job;
}

bool warns_upside_down(const Plan& p) {
  return std::ranges::any_of(
      p.warnings, [](const PlanWarning& w) { return std::holds_alternative<plan_warning::BacksUpsideDown>(w); });
}

TEST(FoldingTurn, FoldedWorkIsABookletOrSignatures) {
  core::Job job = folded_booklet(148, 210, 420, 297, false);
  EXPECT_TRUE(folds_sheets(job));
  job.binding = core::binding::SpiralWireO{};
  EXPECT_FALSE(folds_sheets(job));
  job.binding = core::binding::SectionSewing{16};
  job.imposition.kind = core::imposition::NUp{2, 1};
  EXPECT_TRUE(folds_sheets(job));
  job.binding = core::binding::None{};
  EXPECT_FALSE(folds_sheets(job));
}

// The turn about the fold of the sheet as the one-sided plan lies: spreads side by side
// turn on the short edge of a landscape sheet and on the long edge of a portrait one,
// stacked spreads the other way.
TEST(FoldingTurn, TurnsAboutTheFoldOfTheSheetAsItsPlanLies) {
  struct Case {
    const char* name;
    double page_w, page_h, sheet_w, sheet_h;
    O orientation;
    bool actual_size;
    D want;
    double planned_w;  // the sheet's width as planned, mm
  };
  for (const Case& c : {
           Case{"A5 on landscape A3", 148, 210, 420, 297, O::Auto, false, D::ShortEdge, 420},
           // Fitted, the pages are larger side by side on the sheet turned landscape.
           Case{"A5 on portrait A3, fitted", 148, 210, 297, 420, O::Auto, false, D::ShortEdge, 420},
           // At their own size both ways hold them, and portrait wins the tie.
           Case{"A5 at its size on A3", 148, 210, 297, 420, O::Auto, true, D::LongEdge, 297},
           Case{"A5 on A3 kept portrait", 148, 210, 420, 297, O::Portrait, false, D::LongEdge, 297},
           Case{"landscape A5, stacked, on portrait A3", 210, 148, 297, 420, O::Portrait, false, D::ShortEdge, 297},
       }) {
    SCOPED_TRACE(c.name);
    core::Job job = folded_booklet(c.page_w, c.page_h, c.sheet_w, c.sheet_h, c.actual_size);
    job.orientation = c.orientation;
    auto turn = folding_turn(job);
    ASSERT_TRUE(turn) << turn.error().message();
    EXPECT_EQ(*turn, c.want);
    // Given that turn, the plan lies so and its backs read upright once folded.
    job.duplex = *turn;
    auto p = make_planner(job)->plan(job);
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_NEAR(p->sheet_size_pt.w / points_per_mm, c.planned_w, 1e-6);
    EXPECT_FALSE(warns_upside_down(*p));
  }
  // A job that cannot be planned gets no turn.
  core::Job unplannable = folded_booklet(148, 210, 30, 30, false);
  unplannable.margins = {20 * points_per_mm, 20 * points_per_mm, 20 * points_per_mm, 20 * points_per_mm};
  EXPECT_FALSE(folding_turn(unplannable));
}

// The automatic orientation lays a folded job's sheet the way its turn folds the backs
// upright; a fixed orientation the turn does not suit keeps the warning.
TEST(FoldingTurn, AutomaticOrientationFollowsTheJobsTurn) {
  struct Case {
    D turn;
    O orientation;
    double planned_w;
    bool warned;
  };
  for (const Case& c : {Case{D::ShortEdge, O::Auto, 420, false}, Case{D::LongEdge, O::Auto, 297, false},
                        Case{D::ShortEdge, O::Portrait, 297, true}, Case{D::LongEdge, O::Landscape, 420, true}}) {
    SCOPED_TRACE(static_cast<int>(c.turn) * 10 + static_cast<int>(c.orientation));
    core::Job job = folded_booklet(148, 210, 297, 420, true);
    job.duplex = c.turn;
    job.orientation = c.orientation;
    auto p = make_planner(job)->plan(job);
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_NEAR(p->sheet_size_pt.w / points_per_mm, c.planned_w, 1e-6);
    EXPECT_EQ(warns_upside_down(*p), c.warned);
    EXPECT_EQ(p->sheets.size(), 4u);
  }
  EXPECT_EQ(upside_down_text(D::ShortEdge), "the backs will be upside down once folded: turn on the long edge");
}

// A turn the system picked follows the orientation the plan ends with: kept while it folds
// the backs upright, else turned about the fold, and given to a picked turn not yet set.
// The operator's turn, and a job that does not fold, stay as they are.
TEST(FoldingTurn, APickedTurnFollowsThePlansOrientationAndTheOperatorsStays) {
  struct Case {
    const char* name;
    O orientation;
    std::optional<D> turn;
    bool picked;
    std::optional<D> want;
  };
  for (const Case& c : {
           Case{"picked, kept portrait", O::Portrait, D::ShortEdge, true, D::LongEdge},
           Case{"picked, kept landscape", O::Landscape, D::LongEdge, true, D::ShortEdge},
           Case{"picked, suiting its sheet", O::Landscape, D::ShortEdge, true, D::ShortEdge},
           // Automatic orientation lays the sheet the way the turn suits: nothing to follow.
           Case{"picked, automatic orientation", O::Auto, D::ShortEdge, true, D::ShortEdge},
           Case{"picked, not yet given", O::Portrait, std::nullopt, true, D::LongEdge},
           Case{"the operator's", O::Portrait, D::ShortEdge, false, D::ShortEdge},
           Case{"one-sided", O::Portrait, std::nullopt, false, std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    core::Job job = folded_booklet(148, 210, 420, 297, false);
    job.orientation = c.orientation;
    job.duplex = c.turn;
    job.duplex_picked = c.picked;
    settle_picked_turn(job);
    EXPECT_EQ(job.duplex, c.want);
    EXPECT_EQ(job.duplex_picked, c.picked);
  }
  core::Job flat = folded_booklet(148, 210, 420, 297, false);
  flat.imposition.kind = core::imposition::NUp{2, 1};
  flat.binding = core::binding::None{};
  flat.orientation = O::Portrait;
  flat.duplex = D::ShortEdge;
  flat.duplex_picked = true;
  settle_picked_turn(flat);
  EXPECT_EQ(flat.duplex, D::ShortEdge);
}

}  // namespace
}  // namespace folv::plan
