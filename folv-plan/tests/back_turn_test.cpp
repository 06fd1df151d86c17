#include "back_turn.hpp"

#include <cmath>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "folv/plan/planner.hpp"
#include "plan_fixtures.hpp"
#include "units.hpp"

namespace folv::plan {
namespace {

using testing::input;

// A sheet turned about its vertical axis (x ↦ W − x) or its horizontal one (y ↦ H − y).
bool turned_about_vertical(core::Size sheet, core::Duplex edge) {
  return (sheet.w <= sheet.h) != (edge == core::Duplex::ShortEdge);
}

// Every back cell, seen through the sheet from the front once the sheet is turned back as
// the job says, covers its front cell's trim and is that page mirrored about the page's
// own vertical axis: a leaf turned over as one reads it shows its back upright.
void expect_backs_read_behind(const Plan& p, core::Duplex edge) {
  const core::Size sheet = p.sheet_size_pt;
  const bool vertical = turned_about_vertical(sheet, edge);
  for (const PlannedSheet& s : p.sheets) {
    ASSERT_EQ(s.front.size(), s.back.size());
    for (std::size_t i = 0; i < s.front.size(); ++i) {
      SCOPED_TRACE(fmt::format("sheet {} cell {}", s.index, i));
      const PlacedCell& front = s.front[i];
      const PlacedCell& back = s.back[i];
      core::Rect seen = back.trim_rect_pt;
      Transform t = back.transform;
      if (vertical) {
        seen.x = sheet.w - seen.x - seen.w;
        t.a = -t.a;
        t.c = -t.c;
      } else {
        seen.y = sheet.h - seen.y - seen.h;
        t.b = -t.b;
        t.d = -t.d;
      }
      EXPECT_NEAR(seen.x, front.trim_rect_pt.x, 1e-6);
      EXPECT_NEAR(seen.y, front.trim_rect_pt.y, 1e-6);
      EXPECT_NEAR(seen.w, front.trim_rect_pt.w, 1e-6);
      EXPECT_NEAR(seen.h, front.trim_rect_pt.h, 1e-6);
      // The page's x axis reversed, its y axis kept.
      EXPECT_NEAR(t.a, -front.transform.a, 1e-9);
      EXPECT_NEAR(t.b, -front.transform.b, 1e-9);
      EXPECT_NEAR(t.c, front.transform.c, 1e-9);
      EXPECT_NEAR(t.d, front.transform.d, 1e-9);
    }
  }
}

core::Job flat_duplex_job(core::ImpositionKind kind, double sheet_w, double sheet_h, core::Duplex edge) {
  core::Job job;
  job.sheet.width_pt = sheet_w * points_per_mm;
  job.sheet.height_pt = sheet_h * points_per_mm;
  job.orientation = core::Orientation::Auto;
  job.duplex = edge;
  job.gutter = {6 * points_per_mm, 6 * points_per_mm};
  job.margins = {10 * points_per_mm, 10 * points_per_mm, 10 * points_per_mm, 10 * points_per_mm};
  job.bleed.mode = core::BleedMode::Symmetric;
  job.bleed.manual = {3 * points_per_mm, 3 * points_per_mm, 3 * points_per_mm, 3 * points_per_mm};
  job.imposition.kind = std::move(kind);
  job.imposition.overflow = core::OverflowPolicy::PadBlanks;
  job.inputs = {input(1, 8, 85 * points_per_mm, 55 * points_per_mm)};
  return job;
}

// Cards, postcards and flyers on both sides of landscape and portrait sheets, turned on
// either edge: each back lies behind its front and reads upright when its leaf is turned,
// also where the sheet's turn brings it round head to foot.
TEST(BackTurn, EveryBackOfFlatWorkReadsUprightBehindItsFront) {
  using D = core::Duplex;
  namespace k = core::imposition;
  struct Case {
    const char* name;
    core::ImpositionKind kind;
    double sheet_w, sheet_h;
    D edge;
    double rotation = -1;  // the cells' rotation: automatic, or a quarter turn
  };
  const std::vector<Case> cases = {
      {"cards 4 x 4 on SRA3 landscape, long edge", k::StepRepeat{4, 4, 1}, 450, 320, D::LongEdge},
      {"cards 4 x 4 on SRA3 landscape, short edge", k::StepRepeat{4, 4, 1}, 450, 320, D::ShortEdge},
      {"cards 3 x 6 on SRA3 portrait, short edge", k::StepRepeat{3, 6, 1}, 320, 450, D::ShortEdge},
      {"cards 3 x 6 on SRA3 portrait, long edge", k::StepRepeat{3, 6, 1}, 320, 450, D::LongEdge},
      {"cards turned a quarter, long edge", k::StepRepeat{6, 3, 1}, 450, 320, D::LongEdge, 90},
      {"cards turned a quarter, short edge", k::StepRepeat{6, 3, 1}, 450, 320, D::ShortEdge, 90},
      {"n-up 2 x 2 landscape, long edge", k::NUp{2, 2}, 450, 320, D::LongEdge},
      {"n-up 2 x 3 portrait, short edge", k::NUp{2, 3}, 320, 450, D::ShortEdge},
      {"cut and stack 2 x 2, long edge", k::CutStack{2, 2}, 450, 320, D::LongEdge},
      {"gang run, long edge", k::GangRun{{{testing::id_of(1), 5}}}, 450, 320, D::LongEdge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::Job job = flat_duplex_job(c.kind, c.sheet_w, c.sheet_h, c.edge);
    job.orientation = c.sheet_w > c.sheet_h ? core::Orientation::Landscape : core::Orientation::Portrait;
    for (std::uint32_t i = 0; i < 18; ++i) job.master_front.cells.push_back({.index = i, .rotation_deg = c.rotation});
    auto p = make_planner(job)->plan(job);
    ASSERT_TRUE(p) << p.error().message();
    ASSERT_FALSE(p->sheets.empty());
    expect_backs_read_behind(*p, c.edge);
  }
}

// Half a turn keeps the trim in place with the bleed on the opposite sides, and twice is none.
TEST(BackTurn, HalfATurnKeepsTheTrimAndSwapsTheBleed) {
  PlacedCell cell;
  cell.transform = {0.5, 0, 0, 0.5, 10, 20};
  cell.trim_rect_pt = {10, 20, 50, 30};
  cell.cell_rect_pt = {8, 19, 55, 35};
  cell.effective_bleed = {.top = 4, .right = 3, .bottom = 1, .left = 2};
  cell.bleed = cell.effective_bleed;
  PlacedCell turned = cell;
  turn_half(turned);
  EXPECT_EQ(turned.trim_rect_pt.x, 10);
  EXPECT_EQ(turned.trim_rect_pt.y, 20);
  EXPECT_EQ(turned.cell_rect_pt.x, 7);  // the left bleed of 3 where the right one was
  EXPECT_EQ(turned.cell_rect_pt.y, 16);
  EXPECT_EQ(turned.effective_bleed.top, 1);
  EXPECT_EQ(turned.effective_bleed.left, 3);
  // The page's lower-left corner lands on the trim's upper-right one.
  EXPECT_EQ(turned.transform.e, 60);
  EXPECT_EQ(turned.transform.f, 50);
  turn_half(turned);
  EXPECT_EQ(turned.cell_rect_pt.x, cell.cell_rect_pt.x);
  EXPECT_EQ(turned.transform.e, cell.transform.e);
  EXPECT_EQ(turned.effective_bleed.top, cell.effective_bleed.top);
}

}  // namespace
}  // namespace folv::plan
