// Press sheets checked as an operator would: exported, rendered at 300 dpi, and measured in
// pixel columns and rows.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "export/numbered_pages.hpp"
#include "export/press_render.hpp"
#include "folvane/export/plan_stage.hpp"
#include "temp_dir.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
namespace core = folv::core;
using testing::export_job;
using testing::kMm;
using testing::kPx;
using testing::Picture;
using testing::render;
using testing::write_solid_pdf;

core::Job press_job(const fs::path& input, std::uint32_t pages, double page_w, double page_h, double sheet_w_mm,
                    double sheet_h_mm) {
  core::Job job = testing::nup_job(input, pages, 1, 1);
  job.inputs[0].page_size_pt = {page_w, page_h};
  job.sheet.width_pt = sheet_w_mm * kMm;
  job.sheet.height_pt = sheet_h_mm * kMm;
  job.bleed.mode = core::BleedMode::Symmetric;
  job.bleed.manual = {3 * kMm, 3 * kMm, 3 * kMm, 3 * kMm};
  job.master_front.marks.cut.corner_marks =
      core::MarkStyle{.length_pt = 5 * kMm, .weight_pt = 0.5, .offset_pt = 2 * kMm,
                      .color = core::mark_color::CmykBlack{}, .style = core::MarkLineStyle::LCorner};
  return job;
}

// Nothing but the pages' own black lies inside any cell's bleed box, and each corner stroke
// runs on its trim line, beyond the bleed.
void expect_marks_on_the_trims(const Picture& pic, const std::vector<folv::plan::PlacedCell>& cells, double sheet_h,
                               double offset, double length, double fold_x = -1) {
  for (const auto& cell : cells) {
    const core::Rect& t = cell.trim_rect_pt;
    const core::Bleed& b = cell.effective_bleed;
    // The bleed ring, a pixel in from its edges, is blank: the pages fill only their trims.
    for (double x = t.x - b.left + 2 * kPx; x < t.x + t.w + b.right - 2 * kPx; x += kPx) {
      if (b.bottom > 3 * kPx) {
        EXPECT_FALSE(pic.dark(x, t.y - b.bottom / 2, sheet_h)) << x;
      }
      if (b.top > 3 * kPx) {
        EXPECT_FALSE(pic.dark(x, t.y + t.h + b.top / 2, sheet_h)) << x;
      }
    }
    // Below the lower-left corner, the vertical stroke on the left trim line; a pixel and a
    // half beside it, nothing.
    const double y = t.y - b.bottom - offset - length / 2;
    const auto in_a_cell = [&](const auto& other) {
      const core::Rect& o = other.trim_rect_pt;
      return t.x >= o.x - other.effective_bleed.left - 3 * kPx &&
             t.x <= o.x + o.w + other.effective_bleed.right + 3 * kPx &&
             y >= o.y - other.effective_bleed.bottom - 3 * kPx && y <= o.y + o.h + other.effective_bleed.top + 3 * kPx;
    };
    // Where a neighbour lies below, its bleed has cut the stroke away.
    if (y < 0 || std::abs(t.x - fold_x) < 1 || std::ranges::any_of(cells, in_a_cell)) continue;
    EXPECT_TRUE(pic.dark(t.x, y, sheet_h) || pic.dark(t.x - kPx, y, sheet_h)) << t.x << "," << y;
    EXPECT_FALSE(pic.dark(t.x - 2.5 * kPx, y, sheet_h));
    EXPECT_FALSE(pic.dark(t.x + 2.5 * kPx, y, sheet_h));
  }
}

// At the gripper the usable area keeps its place against the margins and the block with its
// marks is centred in it, so its ink stands as far above the bottom margin as below the
// top one; without margins the marks keep their full length on the sheet, clear of its
// edges. Paper-centred, the usable area and the block with it are centred on the sheet.
TEST(PressSheet, TheBlockIsCentredInTheUsableAreaAtTheGripperAndOnTheSheetPaperCentred) {
  struct Case {
    core::GripperAnchor anchor;
    double bottom_margin_mm;
  };
  testing::TempDir dir;
  const fs::path card = write_solid_pdf(dir.path() / "card.pdf", 1, 85 * kMm, 55 * kMm);
  for (const Case& c : {Case{core::GripperAnchor::GripperSide, 12}, Case{core::GripperAnchor::GripperSide, 0},
                        Case{core::GripperAnchor::PaperCentre, 12}}) {
    SCOPED_TRACE(fmt::format("{} {} mm", static_cast<int>(c.anchor), c.bottom_margin_mm));
    core::Job job = press_job(card, 1, 85 * kMm, 55 * kMm, 320, 450);
    job.margins = {10 * kMm, 10 * kMm, c.bottom_margin_mm * kMm, 10 * kMm};
    job.gutter = {4 * kMm, 4 * kMm};
    job.gripper_anchor = c.anchor;
    job.imposition.kind = core::imposition::StepRepeat{3, 5, 1};
    testing::place_at_own_size_with_corner_marks(job, 15);
    const fs::path pdf = export_job(job, dir.path() / "cards.pdf");
    const Picture pic = render(pdf, dir.path(), 1);
    int first = pic.h, last = -1;
    for (int y = 0; y < pic.h; ++y) {
      if (pic.runs(y).empty()) continue;
      first = std::min(first, y);
      last = y;
    }
    ASSERT_GE(last, 0);
    const double above_mm = first * kPx / kMm, below_mm = (pic.h - 1 - last) * kPx / kMm;
    if (c.anchor == core::GripperAnchor::GripperSide) {
      EXPECT_NEAR(below_mm - c.bottom_margin_mm, above_mm - 10, 0.15);
    } else {
      EXPECT_NEAR(above_mm, below_mm, 0.15);
    }
    EXPECT_GT(below_mm, 1);
    // The lowest ink is the corner strokes below the bottom row, each its full 5 mm long.
    auto planned = build_plan(job);
    ASSERT_TRUE(planned) << planned.error().message();
    const core::Rect& corner = planned->plan.sheets[0].front.back().trim_rect_pt;
    const int x = static_cast<int>(std::floor(corner.x / kPx));
    std::vector<std::pair<int, int>> strokes;
    for (int dx : {0, -1, 1}) {
      strokes = pic.column_runs(x + dx);
      if (!strokes.empty() && strokes.back().second - 1 == last) break;
    }
    ASSERT_FALSE(strokes.empty());
    EXPECT_EQ(strokes.back().second - 1, last) << "the stroke below the corner is not the lowest ink";
    EXPECT_NEAR((strokes.back().second - strokes.back().first) * kPx / kMm, 5, 0.15);
    const auto row = pic.runs(last);
    EXPECT_NEAR(row.front().first, pic.w - row.back().second, 2) << "centred across";
  }
}

TEST(PressSheet, CardsStandTheTypedGutterApartWithMarksOnTheirTrims) {
  testing::TempDir dir;
  const fs::path input = write_solid_pdf(dir.path() / "card.pdf", 1, 85 * kMm, 55 * kMm);
  core::Job job = press_job(input, 1, 85 * kMm, 55 * kMm, 320, 450);
  job.imposition.kind = core::imposition::StepRepeat{3, 7, 1};
  job.gutter = {6 * kMm, 6 * kMm};
  job.master_front.cells.resize(21);
  for (auto& c : job.master_front.cells) {
    c.rotation_deg = 0;
    c.fit_mode = core::FitMode::ActualSize;
  }
  auto planned = build_plan(job);
  ASSERT_TRUE(planned) << planned.error().message();
  const fs::path pdf = testing::export_job(job, dir.path() / "cards.pdf");
  const Picture pic = render(pdf, dir.path(), 1);
  const double sheet_h = job.sheet.height_pt;

  // Through the middle of the top row of cards: three runs of 85 mm, 6 mm apart, centred.
  const auto& top = planned->plan.sheets[0].front[0].trim_rect_pt;
  const auto runs = pic.runs(static_cast<int>((sheet_h - (top.y + top.h / 2)) / kPx));
  ASSERT_EQ(runs.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR((runs[i].second - runs[i].first) * kPx / kMm, 85, 0.1);
  for (std::size_t i = 0; i + 1 < 3; ++i) EXPECT_NEAR((runs[i + 1].first - runs[i].second) * kPx / kMm, 6, 0.1);
  EXPECT_NEAR(runs.front().first, pic.w - runs.back().second, 1.5);
  expect_marks_on_the_trims(pic, planned->plan.sheets[0].front, sheet_h, 2 * kMm, 5 * kMm);
}

// Cards and n-up pages printed on both sides of a landscape or portrait sheet, turned on
// either edge: once the sheet is turned as the job says and a card is turned over as one
// reads it, its back stands upright behind its front.
TEST(PressSheet, EveryBackStandsUprightBehindItsFrontAfterTheJobsTurn) {
  testing::TempDir dir;
  const fs::path input = testing::write_numbered_pdf(dir.path() / "cards.pdf", 8, 85 * kMm, 55 * kMm);
  struct Case {
    const char* name;
    core::ImpositionKind kind;
    double sheet_w, sheet_h;
    core::Duplex duplex;
    std::size_t cards;
    int behind;  // how many pages on the page behind a front lies
  };
  using D = core::Duplex;
  namespace k = core::imposition;
  for (const Case& c :
       {Case{"cards 4 x 4 on SRA3 landscape, long edge", k::StepRepeat{4, 4, 1}, 450, 320, D::LongEdge, 16, 1},
        Case{"cards 4 x 4 on SRA3 landscape, short edge", k::StepRepeat{4, 4, 1}, 450, 320, D::ShortEdge, 16, 1},
        Case{"cards 3 x 6 on SRA3 portrait, short edge", k::StepRepeat{3, 6, 1}, 320, 450, D::ShortEdge, 18, 1},
        Case{"n-up 2 x 2 on SRA3 landscape, long edge", k::NUp{2, 2}, 450, 320, D::LongEdge, 4, 4}}) {
    SCOPED_TRACE(c.name);
    core::Job job = press_job(input, 8, 85 * kMm, 55 * kMm, c.sheet_w, c.sheet_h);
    job.orientation = c.sheet_w > c.sheet_h ? core::Orientation::Landscape : core::Orientation::Portrait;
    job.imposition.kind = c.kind;
    job.gutter = {6 * kMm, 6 * kMm};
    job.duplex = c.duplex;
    const fs::path pdf = export_job(job, dir.path() / fmt::format("backs-{}.pdf", static_cast<int>(c.duplex)));
    const auto cards =
        testing::read_turned_cards(pdf, dir.path(), 1, {job.sheet.width_pt, job.sheet.height_pt}, c.duplex);
    EXPECT_EQ(cards.size(), c.cards);
    for (const testing::ReadCard& card : cards) {
      EXPECT_TRUE(card.front.upright);
      EXPECT_EQ(card.back, (testing::ReadPage{true, card.front.number + c.behind}));
    }
  }
}

TEST(PressSheet, BookletSpreadsMeetAtTheFoldOnEverySheetSize) {
  testing::TempDir dir;
  const fs::path input = write_solid_pdf(dir.path() / "a5.pdf", 8, 148 * kMm, 210 * kMm);
  for (auto [w, h] : {std::pair{297.0, 210.0}, std::pair{320.0, 225.0}, std::pair{450.0, 320.0}}) {
    core::Job job = press_job(input, 8, 148 * kMm, 210 * kMm, w, h);
    job.orientation = core::Orientation::Landscape;
    job.imposition.kind = core::imposition::Booklet{};
    job.binding = core::binding::SaddleStitch{};
    job.binding_axis = core::BindingAxis::Vertical;
    job.duplex = core::Duplex::ShortEdge;
    job.master_front.cells.resize(2);
    for (auto& c : job.master_front.cells) {
      c.rotation_deg = 0;
      c.fit_mode = core::FitMode::ActualSize;
    }
    auto planned = build_plan(job);
    ASSERT_TRUE(planned) << planned.error().message();
    const fs::path pdf = testing::export_job(job, dir.path() / fmt::format("booklet-{}.pdf", w));
    const Picture pic = render(pdf, dir.path(), 1);
    const double sheet_h = job.sheet.height_pt;
    // One unbroken run of two A5 trims, centred on the sheet: the pages meet at the fold.
    const auto runs = pic.runs(pic.h / 2);
    ASSERT_EQ(runs.size(), 1u) << w;
    EXPECT_NEAR((runs[0].second - runs[0].first) * kPx / kMm, 296, 0.1) << w;
    EXPECT_NEAR(runs[0].first, pic.w - runs[0].second, 1.5) << w;
    const auto& sheet = planned->plan.sheets[0];
    for (const auto& cell : sheet.front) {
      const bool left = cell.trim_rect_pt.x + cell.trim_rect_pt.w / 2 < w * kMm / 2;
      EXPECT_EQ(left ? cell.effective_bleed.right : cell.effective_bleed.left, 0) << w;
    }
    // No cut mark on the fold: the column at the fold is blank above and below the block.
    const double fold = w * kMm / 2;
    const double block_top = sheet.front[0].trim_rect_pt.y + sheet.front[0].trim_rect_pt.h;
    for (double y = block_top + 3 * kMm + kPx; y < sheet_h; y += kPx) EXPECT_FALSE(pic.dark(fold, y, sheet_h)) << w;
    expect_marks_on_the_trims(pic, sheet.front, sheet_h, 2 * kMm, 5 * kMm, fold);
  }
}

}  // namespace
}  // namespace folvane
