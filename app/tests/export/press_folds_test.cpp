// Folds and close cells on the press, exported and rendered at 300 dpi: every fold of a
// built-in template, planned or set by its marks, has its fold marks where the margin
// leaves room (a warning where it leaves none) and never a cut stroke; corner marks keep
// their offset from every neighbour; an empty slot of a gang run gets no marks.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "export/press_render.hpp"
#include "folv/templates/apply.hpp"
#include "folv/templates/builtins.hpp"
#include "folvane/export/plan_stage.hpp"
#include "temp_dir.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
namespace core = folv::core;
using testing::kMm;
using testing::kPx;
using testing::Picture;

// A job over `pages` solid pages of w × h mm carrying 3 mm of bleed, as a product's file.
core::Job product_job(const fs::path& pdf, std::uint32_t pages, double w_mm, double h_mm) {
  core::Job job = testing::nup_job(testing::write_solid_pdf(pdf, pages, w_mm * kMm, h_mm * kMm), pages, 1, 1);
  job.inputs[0].page_size_pt = {w_mm * kMm, h_mm * kMm};
  job.inputs[0].bleed_override = core::Bleed{3 * kMm, 3 * kMm, 3 * kMm, 3 * kMm};
  return job;
}

using testing::place_at_own_size_with_corner_marks;

struct Box {
  double x0, y0, x1, y1;
  bool holds(double x, double y, double slack) const {
    return x >= x0 - slack && x <= x1 + slack && y >= y0 - slack && y <= y1 + slack;
  }
};

std::vector<Box> bleed_boxes(const std::vector<folv::plan::PlacedCell>& cells) {
  std::vector<Box> boxes;
  for (const auto& c : cells) {
    if (c.hidden) continue;
    const core::Rect& t = c.trim_rect_pt;
    const core::Bleed& b = c.effective_bleed;
    boxes.push_back({t.x - b.left, t.y - b.bottom, t.x + t.w + b.right, t.y + t.h + b.top});
  }
  return boxes;
}

// What lies along a fold line outside every bleed box: how much of the line that is, and
// the lengths of the dark runs there, in points. A pixel counts as dark when it or one
// beside it across the line is.
struct AlongFold {
  double room = 0;
  std::vector<double> runs;
};

AlongFold along_fold(const Picture& pic, const core::FoldLine& fold, core::Size sheet, const std::vector<Box>& boxes) {
  const bool vertical = fold.axis == core::FoldAxis::Vertical;
  const double length = vertical ? sheet.h : sheet.w;
  AlongFold out;
  double run = 0;
  for (double at = kPx / 2; at < length; at += kPx) {
    const double x = vertical ? fold.position_pt : at, y = vertical ? at : fold.position_pt;
    const bool free = std::ranges::none_of(boxes, [&](const Box& b) { return b.holds(x, y, kPx); });
    bool dark = false;
    for (double d : {-kPx, 0.0, kPx}) dark = dark || pic.dark(vertical ? x + d : x, vertical ? y : y + d, sheet.h);
    if (free) out.room += kPx;
    if (free && dark) {
      run += kPx;
      continue;
    }
    if (run > 0) out.runs.push_back(run);
    run = 0;
  }
  if (run > 0) out.runs.push_back(run);
  return out;
}

// The folds of the first sheet's front as the marks see them: the plan's, then the fold
// marks' own positions, or the sheet's middle when neither names one.
std::vector<core::FoldLine> front_folds(const folv::plan::PlannedSheet& sheet, const core::MarkConfig& marks,
                                        core::Size size) {
  std::vector<core::FoldLine> folds = sheet.folds_front;
  if (!marks.fold) return folds;
  for (double p : marks.fold->additional_positions_pt) {
    const bool horizontal = p >= 0 && p <= size.h && p > size.w;
    folds.push_back({horizontal ? core::FoldAxis::Horizontal : core::FoldAxis::Vertical, p});
  }
  if (folds.empty()) folds.push_back({core::FoldAxis::Vertical, size.w / 2});
  return folds;
}

TEST(PressFolds, EveryFoldOfABuiltInIsMarkedWhereThereIsRoomAndNeverCut) {
  struct Folded {
    std::string_view name;
    double w_mm, h_mm;
    std::uint32_t pages;
  };
  const Folded products[] = {
      {"2-Up A4 → A3 Saddle-Stitch", 210, 297, 8},
      {"A4 to A3+ Booklet with Move-Creep", 210, 297, 8},
      {"Section Sewing 16pp A5 on SRA4", 148, 210, 16},
      {"Digital A5 Booklet on A4 Duplex", 148, 210, 8},
      {"A6 Saddle-Stitch Booklet on A5", 105, 148, 8},
      {"A5 Saddle-Stitch Booklet on A4", 148, 210, 8},
      {"Z-Fold A4 Trifold", 99, 210, 6},
      {"C-Fold A4 Trifold", 99, 210, 6},
      {"Gatefold A4 on SRA3", 105, 297, 8},
  };
  const auto templates = folv::templates::builtin_templates();
  folv::pdf::testing::TempDir dir;
  std::size_t marked = 0, warned = 0;
  for (const Folded& product : products) {
    SCOPED_TRACE(product.name);
    const auto tpl = std::ranges::find_if(templates, [&](const auto& t) { return t.meta.name == product.name; });
    ASSERT_NE(tpl, templates.end());
    core::Job job = product_job(dir / "product.pdf", product.pages, product.w_mm, product.h_mm);
    folv::templates::apply_template_to_job(*tpl, job);
    job.creep.method = core::CreepMethod::None;
    auto planned = build_plan(job);
    ASSERT_TRUE(planned) << planned.error().message();
    const folv::plan::Plan& plan = planned->plan;
    const fs::path pdf = testing::export_job(job, dir / "folded.pdf");
    const Picture pic = testing::render(pdf, dir.path(), 1);
    const auto boxes = bleed_boxes(plan.sheets[0].front);
    const auto folds = front_folds(plan.sheets[0], job.master_front.marks, plan.sheet_size_pt);
    ASSERT_FALSE(folds.empty());
    const bool warns = std::ranges::find(plan.warnings, folv::plan::PlanWarning(
                                                            folv::plan::plan_warning::MarksDoNotFit{1})) !=
                       plan.warnings.end();
    for (const core::FoldLine& fold : folds) {
      SCOPED_TRACE(fold.position_pt / kMm);
      const AlongFold along = along_fold(pic, fold, plan.sheet_size_pt, boxes);
      // Dashes of 4 pt at most: a solid cut stroke would run 5 mm.
      for (double run : along.runs) EXPECT_LE(run, 4 + 3 * kPx) << "a cut stroke on the fold";
      if (!job.master_front.marks.fold) continue;
      if (along.room > 8) {
        EXPECT_FALSE(along.runs.empty()) << "no fold mark in " << along.room << " pt of room";
        ++marked;
      } else {
        EXPECT_TRUE(warns) << "a fold without room and no warning";
        ++warned;
      }
    }
  }
  EXPECT_EQ(marked, 2u) << "the gatefold's two folds";
  EXPECT_EQ(warned, 4u) << "the trifolds' folds, on sheets of their own size";
}

// Tickets 4 mm apart without bleed: the corner strokes would run across the gutters to the
// neighbours' corners; only the outer ones are drawn, the gutters stay blank.
TEST(PressFolds, CornerMarksKeepTheirOffsetFromEveryTicket) {
  folv::pdf::testing::TempDir dir;
  core::Job job = product_job(dir / "ticket.pdf", 1, 50, 20);
  job.inputs[0].bleed_override.reset();
  job.sheet.width_pt = 210 * kMm;
  job.sheet.height_pt = 297 * kMm;
  job.bleed.mode = core::BleedMode::Symmetric;
  job.bleed.manual = {};
  job.gutter = {4 * kMm, 4 * kMm};
  job.imposition.kind = core::imposition::StepRepeat{3, 3, 1};
  place_at_own_size_with_corner_marks(job, 9);
  auto planned = build_plan(job);
  ASSERT_TRUE(planned) << planned.error().message();
  const auto& cells = planned->plan.sheets[0].front;
  const double sheet_h = job.sheet.height_pt;
  const Picture pic = testing::render(testing::export_job(job, dir / "tickets.pdf"), dir.path(), 1);
  double left = 1e9, right = -1e9, bottom = 1e9, top = -1e9;
  for (const auto& c : cells) {
    const core::Rect& t = c.trim_rect_pt;
    left = std::min(left, t.x), right = std::max(right, t.x + t.w);
    bottom = std::min(bottom, t.y), top = std::max(top, t.y + t.h);
  }
  // Inside the block, nothing dark outside the tickets.
  const auto boxes = bleed_boxes(cells);
  int dark_in_gutters = 0;
  for (double x = left + kPx; x < right - kPx; x += kPx) {
    for (double y = bottom + kPx; y < top - kPx; y += kPx) {
      if (std::ranges::any_of(boxes, [&](const Box& b) { return b.holds(x, y, 2 * kPx); })) continue;
      dark_in_gutters += pic.dark(x, y, sheet_h);
    }
  }
  EXPECT_EQ(dark_in_gutters, 0);
  // Beside the block, each ticket's trim lines carry their strokes 2 to 7 mm out.
  for (const auto& c : cells) {
    const core::Rect& t = c.trim_rect_pt;
    const double out = 4.5 * kMm, half = kPx / 2;
    if (t.x == left) {
      EXPECT_TRUE(pic.dark(left - out, t.y + half, sheet_h) || pic.dark(left - out, t.y - half, sheet_h));
    }
    if (t.y == bottom) {
      EXPECT_TRUE(pic.dark(t.x + half, bottom - out, sheet_h) || pic.dark(t.x - half, bottom - out, sheet_h));
    }
  }
}

// Three copies in a 2 × 2 gang run: the slot left over is blank paper, with no marks about it.
TEST(PressFolds, AGangRunsEmptySlotGetsNoMarks) {
  folv::pdf::testing::TempDir dir;
  core::Job job = product_job(dir / "card.pdf", 1, 85, 55);
  job.sheet.width_pt = 297 * kMm;
  job.sheet.height_pt = 210 * kMm;
  job.orientation = core::Orientation::Landscape;
  job.gutter = {6 * kMm, 6 * kMm};
  job.imposition.kind = core::imposition::GangRun{{{job.inputs[0].id, 3}}};
  place_at_own_size_with_corner_marks(job, 4);
  auto planned = build_plan(job);
  ASSERT_TRUE(planned) << planned.error().message();
  const auto& cells = planned->plan.sheets[0].front;
  ASSERT_EQ(cells.size(), 4u);
  ASSERT_TRUE(cells[3].hidden);
  const double sheet_h = job.sheet.height_pt;
  const Picture pic = testing::render(testing::export_job(job, dir / "gang.pdf"), dir.path(), 1);
  // Right of the right column and below the bottom row, on each cell's trim lines: strokes
  // for the card above the empty slot and the card beside it, none for the slot.
  const auto stroke_right = [&](const core::Rect& t, double y) {
    return pic.dark(t.x + t.w + 4.5 * kMm, y + kPx / 2, sheet_h) || pic.dark(t.x + t.w + 4.5 * kMm, y - kPx / 2, sheet_h);
  };
  const auto stroke_below = [&](const core::Rect& t, double x) {
    return pic.dark(x + kPx / 2, t.y - 4.5 * kMm, sheet_h) || pic.dark(x - kPx / 2, t.y - 4.5 * kMm, sheet_h);
  };
  const core::Rect& above = cells[1].trim_rect_pt;
  const core::Rect& beside = cells[2].trim_rect_pt;
  const core::Rect& empty = cells[3].trim_rect_pt;
  EXPECT_TRUE(stroke_right(above, above.y + above.h));
  EXPECT_TRUE(stroke_below(beside, beside.x));
  EXPECT_FALSE(stroke_right(empty, empty.y));
  EXPECT_FALSE(stroke_right(empty, empty.y + empty.h));
  EXPECT_FALSE(stroke_below(empty, empty.x + empty.w));
}

}  // namespace
}  // namespace folvane
