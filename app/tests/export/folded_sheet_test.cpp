// Folded press sheets checked as an operator would: exported, rendered, measured in pixel
// rows and columns, and folded. Creep moves the pages' content inside trims that stay on
// their lines; the backs read upright once folded after the turn the job asks for; the
// French fold reads each 8 pages in order once folded twice; a sheet that cuts a page off
// is not exported.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "export/numbered_pages.hpp"
#include "export/pipeline_fixtures.hpp"
#include "export/press_render.hpp"
#include "fixtures.hpp"
#include "folvane/export/plan_stage.hpp"
#include "folvane/export/run_export.hpp"
#include "temp_dir.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
namespace core = folv::core;
namespace plan = folv::plan;

using testing::kMm;
const core::Ulid kFoldedExport{0x0123, 0x4242};

using testing::Grey;
using testing::kBleedGrey;
using testing::kEvenGrey;
using testing::kInk;
using testing::kOddGrey;
using testing::read_page;
using testing::ReadPage;
using testing::write_numbered_pdf;

using testing::render_part;

// A booklet of `pages` pages of w × h mm at their own size, spreads side by side on a
// landscape sheet of sheet_w × sheet_h mm, 3 mm of bleed and corner cut marks.
core::Job spread_job(const fs::path& input, std::uint32_t pages, double w, double h, double sheet_w, double sheet_h) {
  core::Job job = testing::nup_job(input, pages, 1, 1);
  job.inputs[0].page_size_pt = {w * kMm, h * kMm};
  job.sheet.width_pt = sheet_w * kMm;
  job.sheet.height_pt = sheet_h * kMm;
  job.orientation = core::Orientation::Landscape;
  job.imposition.kind = core::imposition::Booklet{};
  job.binding = core::binding::SaddleStitch{};
  job.binding_axis = core::BindingAxis::Vertical;
  job.duplex = core::Duplex::ShortEdge;
  job.bleed.mode = core::BleedMode::Symmetric;
  job.bleed.manual = {3 * kMm, 3 * kMm, 3 * kMm, 3 * kMm};
  testing::place_at_own_size_with_corner_marks(job, 2);
  return job;
}

std::expected<ExportOutcome, PipelineError> try_export(const core::Job& job, const fs::path& out) {
  ExportRequest request{.job = job, .output_path = out};
  testing::RecordingSink sink;
  return run_export(sink, kFoldedExport, request);
}

int count_of(const plan::Plan& planned, auto kind) {
  return static_cast<int>(std::ranges::count_if(
      planned.warnings, [](const plan::PlanWarning& w) { return std::holds_alternative<decltype(kind)>(w); }));
}

// Creep moves (or shrinks toward the spine) each page's content inside a trim that stays
// where the block put it: the pages of every spread meet at the fold, neither prints across
// it, none of their bleed shows within 1 mm of it, no cut stroke lies there either, and the
// content's outer edge has moved in by the planned creep.
TEST(FoldedSheet, CreepMovesTheContentInsideTrimsThatStay) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    std::uint32_t pages;
    double page_w, page_h, sheet_w, sheet_h;
    core::CreepMethod method;
    double paper_mm;
    const char* builtin;  // a built-in template laid over the job, or null
  };
  const std::vector<Case> cases = {
      {"32-page A5 booklet on SRA3, Move", 32, 148, 210, 450, 320, core::CreepMethod::Move, 0.1, nullptr},
      {"32-page A5 booklet on SRA3, Shrink", 32, 148, 210, 450, 320, core::CreepMethod::Shrink, 0.1, nullptr},
      {"the built-in A4 to A3+ booklet with Move-Creep", 16, 210, 297, 483, 329, core::CreepMethod::Move, 0.115,
       "A4 to A3+ Booklet with Move-Creep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = write_numbered_pdf(dir.path() / fmt::format("p{}-{}.pdf", c.pages, c.page_w), c.pages,
                                              c.page_w * kMm, c.page_h * kMm, 3 * kMm);
    core::Job job = spread_job(input, c.pages, c.page_w, c.page_h, c.sheet_w, c.sheet_h);
    job.bleed.mode = core::BleedMode::AutoFromTrimBleedBox;
    job.inputs[0].bleed_override = core::Bleed{3 * kMm, 3 * kMm, 3 * kMm, 3 * kMm};
    if (c.builtin) {
      ASSERT_TRUE(testing::apply_builtin(job, c.builtin));
    } else {
      job.creep = {c.method, c.paper_mm, std::nullopt};
    }
    ASSERT_EQ(job.creep.method, c.method);
    ASSERT_EQ(job.creep.paper_thickness_mm, c.paper_mm);
    auto planned = build_plan(job);
    ASSERT_TRUE(planned) << planned.error().message();
    const plan::Plan& p = planned->plan;
    const fs::path pdf = testing::export_job(job, dir.path() / fmt::format("creep-{}.pdf", &c - cases.data()));
    const double W = p.sheet_size_pt.w, H = p.sheet_size_pt.h;
    const double fold = W / 2, pw = c.page_w * kMm, ph = c.page_h * kMm;
    const double dpi = 1200, px_mm = dpi / 25.4;

    for (std::size_t s = 0; s < p.sheets.size(); ++s) {
      for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(fmt::format("sheet {} {}", s + 1, side ? "back" : "front"));
        const int page = static_cast<int>(2 * s + side + 1);
        // A row through the lower part of both pages, clear of their black marks.
        const double row_y = H / 2 - 0.2 * ph;
        const Grey row = render_part(pdf, dir.path(), page, dpi, H, core::Rect{0, row_y + 1, W, 1});
        // The first and last pixel of each page's grey along the row, and the bleed within
        // 1 mm of the fold.
        int even_first = -1, even_last = -1, odd_first = -1, odd_last = -1, bleed_at_fold = 0;
        const auto extend = [](int& first, int& last, int x) {
          if (first < 0) first = x;
          last = x;
        };
        for (int x = 0; x < row.w; ++x) {
          const int g = row.at(x, 0);
          if (std::abs(g - kEvenGrey) < 20) extend(even_first, even_last, x);
          if (std::abs(g - kOddGrey) < 20) extend(odd_first, odd_last, x);
          bleed_at_fold += std::abs(g - kBleedGrey) < 12 && std::abs(row.x_pt(x) - fold) < 1 * kMm;
        }
        ASSERT_GE(even_first, 0);
        ASSERT_GE(odd_first, 0);
        // No more than the rasteriser's pixel where the pages' clip and trim meet.
        EXPECT_LE(bleed_at_fold / px_mm, 0.05) << "bleed " << bleed_at_fold / px_mm << " mm wide at the fold";
        // The sheets of the section counted from the outside, each one creep step further.
        const double shift_mm = c.paper_mm * static_cast<double>(s);
        // The pages meet at the fold, neither crossing it, and their outer edges have moved in.
        EXPECT_NEAR(row.x_pt(even_last + 1) / kMm, fold / kMm, 0.05);
        EXPECT_NEAR(row.x_pt(odd_first) / kMm, fold / kMm, 0.05);
        EXPECT_NEAR((row.x_pt(even_first) - (fold - pw)) / kMm, shift_mm, 0.05);
        EXPECT_NEAR((fold + pw - row.x_pt(odd_last + 1)) / kMm, shift_mm, 0.05);
        // Shrunk, the page is as much shorter as it is narrower, about its middle.
        const double scale = c.method == core::CreepMethod::Shrink ? 1 - shift_mm / c.page_w : 1;
        const Grey down = render_part(pdf, dir.path(), page, dpi, H, core::Rect{fold - 0.25 * pw, H, 1, H});
        int top = -1, bottom = -1;
        for (int y = 0; y < down.h; ++y) {
          const int g = down.at(0, y);
          if (std::abs(g - kEvenGrey) < 20 || std::abs(g - kOddGrey) < 20 || g < kInk) extend(top, bottom, y);
        }
        ASSERT_GE(top, 0);
        EXPECT_NEAR((bottom + 1 - top) / px_mm, c.page_h * scale, 0.05);
        // A column 1 mm either side of the fold: no ink above or below the pages' bleed.
        const Grey column = render_part(pdf, dir.path(), page, dpi, H, core::Rect{fold - 1 * kMm, H, 2 * kMm, H});
        const double block_top = H / 2 + ph / 2 + 3 * kMm, block_bottom = H / 2 - ph / 2 - 3 * kMm;
        int inked = 0;
        for (int y = 0; y < column.h; ++y) {
          const double at = column.y_pt(y);
          if (at <= block_top + 0.2 * kMm && at >= block_bottom - 0.2 * kMm) continue;
          for (int x = 0; x < column.w; ++x) inked += column.at(x, y) < kInk;
        }
        EXPECT_EQ(inked, 0) << "cut strokes beside the fold";
      }
    }
  }
}

// The exported sheets of a booklet or of its sections of `section` pages, each front and
// back rendered, the back turned as the job says, stacked and folded: every page upright
// and in order; a turn that would flip the backs across the fold is not exported.
TEST(FoldedSheet, BacksReadUprightAfterTheTurnTheJobAsks) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    std::uint32_t pages, section;
    double page_w, page_h, sheet_w, sheet_h;
    core::Duplex duplex;
    bool backs_upright;
  };
  using D = core::Duplex;
  const std::vector<Case> cases = {
      {"A6 booklet on SRA4, short edge", 16, 16, 105, 148, 320, 225, D::ShortEdge, true},
      {"A6 booklet on SRA4, long edge", 16, 16, 105, 148, 320, 225, D::LongEdge, false},
      {"A5 sections of 16 on SRA3", 32, 16, 148, 210, 450, 320, D::ShortEdge, true},
      {"A4 sections of 16 on SRA2", 32, 16, 210, 297, 640, 450, D::ShortEdge, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = write_numbered_pdf(dir.path() / fmt::format("n{}-{}.pdf", c.pages, c.page_w), c.pages,
                                              c.page_w * kMm, c.page_h * kMm);
    core::Job job = spread_job(input, c.pages, c.page_w, c.page_h, c.sheet_w, c.sheet_h);
    job.duplex = c.duplex;
    if (c.section != c.pages) job.binding = core::binding::SectionSewing{c.section};
    auto planned = build_plan(job);
    ASSERT_TRUE(planned) << planned.error().message();
    const plan::Plan& p = planned->plan;
    EXPECT_EQ(count_of(p, plan::plan_warning::BacksUpsideDown{}),
              c.backs_upright ? 0 : static_cast<int>(p.sheets.size()));
    const fs::path out = dir.path() / fmt::format("fold-{}.pdf", &c - cases.data());
    if (!c.backs_upright) {
      // The sheets would fold with their backs on their heads: nothing is written.
      auto refused = try_export(job, out);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().message(),
                "Planning failed: the backs will be upside down once folded: turn on the short edge (sheet 1 and 3 "
                "more)");
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    const fs::path pdf = testing::export_job(job, out);
    // The pages' bottom trim where the gripper anchor put the block; the backs lie behind.
    const double pw = c.page_w * kMm, ph = c.page_h * kMm, bottom = p.sheets[0].front[0].trim_rect_pt.y;
    const auto read = testing::read_folded_sections(pdf, dir.path(), p.sheet_size_pt, p.sheets.size(), c.section,
                                                    c.duplex, pw, ph, bottom);
    EXPECT_EQ(read, testing::pages_in_order(c.pages));
  }
}

// The French fold applied to A6 files of 8 and 16 pages in reading order, exported, both
// sides of each sheet rendered and the sheet folded twice at right angles: first at its
// head, the top half going behind the bottom one, then at the spine, the left half going
// behind the right. Leafed through, each sheet's booklet reads its 8 pages in order, each
// upright: pages 1 to 8, then 9 to 16.
TEST(FoldedSheet, TheFrenchFoldReadsEachEightPagesUprightFoldedTwiceAtRightAngles) {
  testing::TempDir dir;
  // The faces of the sheet folded at its head, from the reader's side: the bottom half's
  // front and back, then the top half's back and front, these two turned head over heels.
  struct Face {
    bool back, top;
  };
  const Face head_folded[] = {{false, false}, {true, false}, {true, true}, {false, true}};
  // Folded at the spine, the right halves of those faces come first, then the left halves
  // in the opposite order.
  std::vector<std::pair<Face, bool>> pages;  // a face and whether its right half (as the front sees it)
  for (const Face& f : head_folded) pages.push_back({f, true});
  for (int i = 3; i >= 0; --i) pages.push_back({head_folded[i], false});

  for (const int count : {8, 16}) {
    SCOPED_TRACE(count);
    const fs::path input =
        write_numbered_pdf(dir.path() / fmt::format("a6-{}.pdf", count), count, 105 * kMm, 148 * kMm);
    core::Job job = testing::nup_job(input, count, 1, 1);
    job.inputs[0].page_size_pt = {105 * kMm, 148 * kMm};
    ASSERT_TRUE(testing::apply_builtin(job, "French Fold 8pp A6 from A4"));
    auto planned = build_plan(job);
    ASSERT_TRUE(planned) << planned.error().message();
    const std::size_t sheets = count / 8;
    ASSERT_EQ(planned->plan.sheets.size(), sheets);
    const double W = planned->plan.sheet_size_pt.w, H = planned->plan.sheet_size_pt.h;
    ASSERT_LT(W, H);
    ASSERT_EQ(job.duplex, core::Duplex::LongEdge);
    const fs::path pdf = testing::export_job(job, dir.path() / fmt::format("french-{}.pdf", count));
    // The A4 that is folded, in the middle of the sheet with room for its bleed and marks.
    const double bw = 210 * kMm, bh = 297 * kMm, bx = (W - bw) / 2, by = (H - bh) / 2;
    std::vector<ReadPage> read;
    for (std::size_t sheet = 0; sheet < sheets; ++sheet) {
      // A portrait sheet turned on its long edge: the back's picture is the front's mirrored left to right.
      const int front = static_cast<int>(2 * sheet + 1);
      const Grey sides[2] = {render_part(pdf, dir.path(), front, 50, H),
                             render_part(pdf, dir.path(), front + 1, 50, H)};
      for (const auto& [face, right] : pages) {
        const Grey& side = sides[face.back];
        // Where the quarter lies on its own side's picture: the back's is mirrored.
        const bool on_right = face.back ? !right : right;
        const double x0 = bx + (on_right ? bw / 2 : 0), y0 = by + (face.top ? bh / 2 : 0);
        // A turned quarter reads as the picture turned half round about the quarter's middle.
        const auto seen = [&, turned = face.top](double x, double y) {
          return turned ? side.at_pt(2 * x0 + bw / 2 - x, 2 * y0 + bh / 2 - y) : side.at_pt(x, y);
        };
        read.push_back(read_page(seen, x0, y0, bw / 2, bh / 2));
      }
    }
    std::vector<ReadPage> expected;
    for (int n = 1; n <= count; ++n) expected.push_back({true, n});
    EXPECT_EQ(read, expected);
  }
}

// A sheet that cuts a page's trim off is refused for export with the pages and edges named,
// and nothing is written; bleed that runs off the sheet is only a warning.
TEST(FoldedSheet, AnExportWhoseSheetCutsPagesOffIsRefused) {
  testing::TempDir dir;
  const fs::path input = write_numbered_pdf(dir.path() / "a5.pdf", 16, 148 * kMm, 210 * kMm);
  core::Job cut = spread_job(input, 16, 148, 210, 225, 320);
  cut.orientation = core::Orientation::Portrait;
  const fs::path refused = dir.path() / "refused.pdf";
  auto outcome = try_export(cut, refused);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().message().starts_with(
      "Planning failed: planner: the sheets cannot be printed as laid out: page 16 in cell 1 (column 1) is cut off by "
      "35.5 mm at the left edge of sheet 1; page 1 in cell 2 (column 2) is cut off by 35.5 mm at the right edge of "
      "sheet 1"))
      << outcome.error().message();
  EXPECT_FALSE(fs::exists(refused));

  // Turned, the same sheet holds the spread.
  cut.orientation = core::Orientation::Auto;
  auto turned = build_plan(cut);
  ASSERT_TRUE(turned) << turned.error().message();
  EXPECT_NEAR(turned->plan.sheet_size_pt.w / kMm, 320, 1e-6);

  // 300 × 212 mm holds the 296 × 210 mm trims, not their 3 mm of bleed.
  core::Job tight = spread_job(input, 16, 148, 210, 300, 212);
  auto planned = build_plan(tight);
  ASSERT_TRUE(planned) << planned.error().message();
  EXPECT_GT(count_of(planned->plan, plan::plan_warning::BlockDoesNotFit{}), 0);
  const fs::path pdf = testing::export_job(tight, dir.path() / "tight.pdf");
  const Grey sheet = render_part(pdf, dir.path(), 1, 100, tight.sheet.height_pt);
  // The outer pages whole to their trims.
  EXPECT_NEAR(sheet.at_pt(tight.sheet.width_pt / 2 - 147.5 * kMm, tight.sheet.height_pt / 3), kEvenGrey, 20);
  EXPECT_NEAR(sheet.at_pt(tight.sheet.width_pt / 2 + 147.5 * kMm, tight.sheet.height_pt / 3), kOddGrey, 20);
}

}  // namespace
}  // namespace folvane
