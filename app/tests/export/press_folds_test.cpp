// Folds and close cells on the press, exported and rendered: every built-in template on a
// file of its product folds uncut, marks its folds where the margin leaves room (a warning
// where it leaves none) and clips a page only with the plan saying so; a gatefold's centre
// joint is not cut; a letter fold's panels print at their own widths, the folded-in one
// narrower; a derived back marks the front's folds where they lie on it; corner marks keep
// their offset from every neighbour; an empty slot of a gang run gets no marks.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "export/press_render.hpp"
#include "folv/plan/plan.hpp"
#include "folv/templates/builtins.hpp"
#include "folvane/export/plan_stage.hpp"
#include "temp_dir.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
namespace core = folv::core;
using folv::plan::FoldAxis;
using folv::plan::FoldLine;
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

// The built-in template called `name`, applied to a file of `pages` pages of its product,
// w × h mm with 3 mm of bleed.
core::Job builtin_on_product(std::string_view name, const fs::path& pdf, std::uint32_t pages, double w_mm,
                             double h_mm) {
  core::Job job = product_job(pdf, pages, w_mm, h_mm);
  EXPECT_TRUE(testing::apply_builtin(job, name)) << name;
  return job;
}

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

AlongFold along_fold(const Picture& pic, const FoldLine& fold, core::Size sheet, const std::vector<Box>& boxes) {
  const bool vertical = fold.axis == FoldAxis::Vertical;
  const double length = vertical ? sheet.h : sheet.w;
  const double px = pic.pixel_pt;
  AlongFold out;
  double run = 0;
  for (double at = px / 2; at < length; at += px) {
    const double x = vertical ? fold.position_pt : at, y = vertical ? at : fold.position_pt;
    const bool free = std::ranges::none_of(boxes, [&](const Box& b) { return b.holds(x, y, px); });
    bool dark = false;
    for (double d : {-px, 0.0, px}) dark = dark || pic.dark(vertical ? x + d : x, vertical ? y : y + d, sheet.h);
    if (free) out.room += px;
    if (free && dark) {
      run += px;
      continue;
    }
    if (run > 0) out.runs.push_back(run);
    run = 0;
  }
  if (run > 0) out.runs.push_back(run);
  return out;
}

// The folds of a sheet side as the marks see them: the plan's, then the fold marks' own
// positions (mirrored on a back derived from the front, as its cells are), or the sheet's
// middle when neither names one.
std::vector<FoldLine> side_folds(const folv::plan::PlannedSheet& sheet, bool back, const core::Job& job,
                                 core::Size size) {
  std::vector<FoldLine> folds = back ? sheet.folds_back : sheet.folds_front;
  const core::MarkConfig& marks =
      back && job.master_back && !job.back_is_derived ? job.master_back->marks : job.master_front.marks;
  if (!marks.fold) return folds;
  const bool mirrored = back && !(job.master_back && !job.back_is_derived);
  for (FoldLine line : folv::plan::fold_mark_lines(*marks.fold, size.w, size.h)) {
    if (mirrored) line = folv::plan::back_fold(line, size, job.duplex == core::Duplex::ShortEdge);
    folds.push_back(line);
  }
  if (folds.empty()) folds.push_back({FoldAxis::Vertical, size.w / 2});
  return folds;
}

// A built-in template and a file of its product: `pages` pages of the trim size, with 3 mm
// of bleed in their boxes unless the product is cut without any (labels on their sheet).
struct Product {
  std::string_view template_name;
  double w_mm, h_mm;
  std::uint32_t pages;
  bool bleed = true;
};

// Every built-in, in catalogue order.
constexpr Product kBuiltInProducts[] = {
    {"Blank A4", 210, 297, 1},
    {"2-Up A4 → A3 Saddle-Stitch", 210, 297, 8},
    {"8-Up Business Cards 85×55 on A4", 85, 55, 2},
    {"10-Up Business Cards 90×50 on A4", 90, 50, 2},
    {"10-Up Business Cards 3.5×2 in on Letter", 88.9, 50.8, 2},
    {"Cut & Stack 4-Up A4", 105, 148, 8},
    {"16-Up Sticker Sheet A4", 45, 65, 1},
    {"A4 to A3+ Booklet with Move-Creep", 210, 297, 8},
    {"Section Sewing 16pp A5 on SRA4", 148, 210, 16},
    {"A5 Dutch Cut Gang Run", 148, 210, 4},
    {"Step & Repeat A6 Sticker (8-up)", 105, 148, 1},
    {"Perfect-Bound A4 Magazine (16pp signatures)", 210, 297, 16},
    {"Cut & Stack 8-Up Raffle Tickets", 210, 74, 8},
    {"24-Up Address Labels 70×37 on A4", 70, 37, 1, false},
    {"Step & Repeat 24-Up Business Cards on SRA3", 90, 50, 1},
    {"Digital A4 Simplex on SRA3", 210, 297, 1},
    {"Digital 4-Up A5 Flyers on SRA3", 148, 210, 4},
    {"Digital A5 Booklet on A4 Duplex", 148, 210, 8},
    {"DL Envelope Insert 2-Up on A4", 99, 210, 2},
    {"CD Label 2-Up on A4", 117, 117, 1},
    {"Hangtag 50×80 12-Up on A3", 50, 80, 1},
    {"A6 Saddle-Stitch Booklet on A5", 105, 148, 8},
    {"Z-Fold A4 Trifold", 99, 210, 6},
    {"C-Fold A4 Trifold", 97, 210, 6},  // its narrowest panel
    {"Gatefold A4 on SRA3", 105, 297, 8},
    {"French Fold 8pp A6 from A4", 105, 148, 8},
    {"Work & Turn 2-Up A5 on A4", 148, 210, 2},
    {"Sheetwise A4 Duplex 2-Up on SRA3", 210, 297, 4},
    {"A5 Saddle-Stitch Booklet on A4", 148, 210, 8},
    {"8-Up A6 Postcards on SRA3", 148, 105, 2},
    {"4-Up 4×6 in Postcards on Tabloid", 152.4, 101.6, 2},
    {"3-Up DL Flyer on A4", 210, 99, 1},
    {"2-Up Square 148 mm on A4", 148, 148, 1},
    {"4-Up Square 105 mm on A4", 105, 105, 1},
};

constexpr double kBuiltInDpi = 150;

// How far a page reaches beyond its cell's trim on the sheet, in points, or nothing.
std::optional<core::Size> clipped_by(const folv::plan::PlacedCell& cell, core::Size page) {
  const folv::plan::Transform& m = cell.transform;
  const double w = std::abs(m.a) * page.w + std::abs(m.c) * page.h;
  const double h = std::abs(m.b) * page.w + std::abs(m.d) * page.h;
  const core::Size over{w - cell.trim_rect_pt.w, h - cell.trim_rect_pt.h};
  if (over.w <= 0.05 * kMm && over.h <= 0.05 * kMm) return std::nullopt;
  return over;
}

// The part of the cell's trim that its page covers, as the cell's transform places it.
core::Rect printed_in_trim(const folv::plan::PlacedCell& cell, core::Size page) {
  const folv::plan::Transform& m = cell.transform;
  const double x0 = m.e + std::min(0.0, m.a * page.w) + std::min(0.0, m.c * page.h);
  const double y0 = m.f + std::min(0.0, m.b * page.w) + std::min(0.0, m.d * page.h);
  const double x1 = x0 + std::abs(m.a) * page.w + std::abs(m.c) * page.h;
  const double y1 = y0 + std::abs(m.b) * page.w + std::abs(m.d) * page.h;
  const core::Rect& t = cell.trim_rect_pt;
  const double left = std::max(x0, t.x), bottom = std::max(y0, t.y);
  return {left, bottom, std::min(x1, t.x + t.w) - left, std::min(y1, t.y + t.h) - bottom};
}

// Every built-in applied to a file of its product, planned, exported and its first sheet
// rendered on both sides: no cut stroke on any fold, planned or set by the marks; fold
// marks where the margin leaves room for them, a warning where it leaves none; every
// product's trim on the sheet and printed there; a page its cell clips only with the plan
// saying so.
TEST(PressFolds, EveryBuiltInOnAFileOfItsProductFoldsUncutAndClipsOnlyWithAWarning) {
  ASSERT_EQ(std::size(kBuiltInProducts), folv::templates::builtin_templates().size());
  folv::pdf::testing::TempDir dir;
  std::size_t marked = 0, warned = 0;
  for (const Product& product : kBuiltInProducts) {
    SCOPED_TRACE(product.template_name);
    core::Job job =
        builtin_on_product(product.template_name, dir / "product.pdf", product.pages, product.w_mm, product.h_mm);
    if (!product.bleed) job.inputs[0].bleed_override.reset();
    auto planned = build_plan(job);
    ASSERT_TRUE(planned) << planned.error().message();
    const folv::plan::Plan& plan = planned->plan;
    const core::Size size = plan.sheet_size_pt;
    const fs::path pdf = testing::export_job(job, dir / "product-imposed.pdf");
    const bool warns = std::ranges::find(plan.warnings, folv::plan::PlanWarning(
                                                            folv::plan::plan_warning::MarksDoNotFit{1})) !=
                       plan.warnings.end();
    const bool clip_noticed = std::ranges::any_of(plan.notices, [](const folv::plan::PlanNotice& n) {
      return std::holds_alternative<folv::plan::plan_notice::PagesClipped>(n);
    });
    const folv::plan::PlannedSheet& sheet = plan.sheets[0];
    // A perfect-bound body's file opens with the two sides of its cover.
    const int first_page = plan.cover && !job.cover.separate_output_pdf ? 3 : 1;
    for (const bool back : {false, true}) {
      const auto& cells = back ? sheet.back : sheet.front;
      if (cells.empty()) continue;
      SCOPED_TRACE(back ? "back" : "front");
      const Picture pic = testing::render_grey(pdf, dir.path(), first_page + back, kBuiltInDpi);
      const double px = pic.pixel_pt;
      for (const auto& cell : cells) {
        if (cell.hidden || !cell.source) continue;
        const core::Rect& t = cell.trim_rect_pt;
        EXPECT_TRUE(t.x >= -0.01 && t.y >= -0.01 && t.x + t.w <= size.w + 0.01 && t.y + t.h <= size.h + 0.01)
            << "a trim off the sheet: " << t.x << " " << t.y << " " << t.w << " " << t.h;
        // The page prints where it and its trim overlap: its middle and its corners there.
        const core::Rect shown = printed_in_trim(cell, job.inputs[0].page_size_pt);
        for (auto [fx, fy] : {std::pair{0.5, 0.5}, {0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}}) {
          const double x = std::clamp(shown.x + fx * shown.w, shown.x + 2 * px, shown.x + shown.w - 2 * px);
          const double y = std::clamp(shown.y + fy * shown.h, shown.y + 2 * px, shown.y + shown.h - 2 * px);
          EXPECT_TRUE(pic.dark(x, y, size.h)) << "the product is not printed at " << x << "," << y;
        }
        if (clipped_by(cell, job.inputs[0].page_size_pt)) {
          EXPECT_TRUE(clip_noticed) << "a clipped page, no notice";
        }
      }
      const auto boxes = bleed_boxes(cells);
      for (const FoldLine& fold : side_folds(sheet, back, job, size)) {
        SCOPED_TRACE(fold.position_pt / kMm);
        const AlongFold along = along_fold(pic, fold, size, boxes);
        // Dashes of 4 pt at most: a solid cut stroke would run 5 mm.
        for (double run : along.runs) EXPECT_LE(run, 4 + 3 * px) << "a cut stroke on the fold";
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
  }
  EXPECT_EQ(marked, 12u) << "the gatefold's and the trifolds' two folds on both sides";
  EXPECT_EQ(warned, 0u);
}

// How near the ink of a rendered side comes to the sheet's edges, in points: the least
// distance from any edge to a pixel that is not white.
double ink_to_edge(const Picture& pic) {
  int nearest = std::max(pic.w, pic.h);
  for (int y = 0; y < pic.h; ++y)
    for (int x = 0; x < pic.w; ++x)
      if (pic.at(x, y) < 250) nearest = std::min({nearest, x, y, pic.w - 1 - x, pic.h - 1 - y});
  return nearest * pic.pixel_pt;
}

bool warned(const folv::plan::Plan& plan, const folv::plan::PlanWarning& warning) {
  return std::ranges::find(plan.warnings, warning) != plan.warnings.end();
}

// Every built-in on a file of its product, exported and its first side rendered, on a sheet
// whose press leaves 5 mm unprinted along every edge: no ink lies within those 5 mm unless
// the plan warns of it, and none is warned of where the press prints the whole sheet.
TEST(PressFolds, EveryBuiltInWarnsOfInkInThePrintableMargin) {
  folv::pdf::testing::TempDir dir;
  std::size_t in_margin = 0;
  for (const Product& product : kBuiltInProducts) {
    SCOPED_TRACE(product.template_name);
    for (const double printable_mm : {0.0, 5.0}) {
      core::Job job =
          builtin_on_product(product.template_name, dir / "product.pdf", product.pages, product.w_mm, product.h_mm);
      if (!product.bleed) job.inputs[0].bleed_override.reset();
      const double p = printable_mm * kMm;
      job.sheet.printable_margins_pt = {p, p, p, p};
      auto planned = build_plan(job);
      // A product whose declared cells no longer fit inside the margins is refused.
      if (!planned && p > 0) continue;
      ASSERT_TRUE(planned) << planned.error().message();
      const folv::plan::Plan& plan = planned->plan;
      const int first_page = plan.cover && !job.cover.separate_output_pdf ? 3 : 1;
      const fs::path pdf = testing::export_job(job, dir / "product-imposed.pdf");
      const double nearest = ink_to_edge(testing::render_grey(pdf, dir.path(), first_page, kBuiltInDpi));
      if (p == 0) EXPECT_FALSE(warned(plan, folv::plan::plan_warning::InkInPrintableMargin{1}));
      if (p > 0 && nearest < p - 0.5 * kMm) {
        EXPECT_TRUE(warned(plan, folv::plan::plan_warning::InkInPrintableMargin{1}))
            << "ink " << nearest / kMm << " mm from the edge, no warning";
        ++in_margin;
      }
    }
  }
  EXPECT_GT(in_margin, 0u) << "the products that fill their sheets ink the margin";
}

// The digital A4 template on an A4 file: the page stands in the middle of the SRA3 sheet,
// as far from its foot as from its head, printed whole.
TEST(PressFolds, TheDigitalA4TemplatePrintsItsPageInTheMiddleOfTheSheet) {
  folv::pdf::testing::TempDir dir;
  const core::Job job = builtin_on_product("Digital A4 Simplex on SRA3", dir / "a4.pdf", 1, 210, 297);
  auto planned = build_plan(job);
  ASSERT_TRUE(planned) << planned.error().message();
  const core::Rect& trim = planned->plan.sheets[0].front[0].trim_rect_pt;
  const core::Size sheet = planned->plan.sheet_size_pt;
  EXPECT_NEAR(trim.y, sheet.h - trim.y - trim.h, 0.1 * kMm);
  EXPECT_NEAR(trim.x, sheet.w - trim.x - trim.w, 0.1 * kMm);
  const Picture pic = testing::render_grey(testing::export_job(job, dir / "a4-imposed.pdf"), dir.path(), 1, kBuiltInDpi);
  const auto column = pic.column_runs(pic.w / 2, 250);
  ASSERT_EQ(column.size(), 1u);
  const double head = column[0].first * pic.pixel_pt, foot = (pic.h - column[0].second) * pic.pixel_pt;
  EXPECT_NEAR(head, foot, 2 * pic.pixel_pt);
  EXPECT_NEAR((pic.h * pic.pixel_pt - head - foot) / kMm, 297, 0.5);
}

// The gatefold's two folded-in panels meet at its centre, one sheet of the product: neither
// side gets a cut stroke (nor a fold mark) on that joint.
TEST(PressFolds, AGatefoldsCentreJointIsNeverCut) {
  folv::pdf::testing::TempDir dir;
  const core::Job job = builtin_on_product("Gatefold A4 on SRA3", dir / "gatefold.pdf", 8, 105, 297);
  auto planned = build_plan(job);
  ASSERT_TRUE(planned) << planned.error().message();
  const folv::plan::PlannedSheet& sheet = planned->plan.sheets[0];
  const core::Size size = planned->plan.sheet_size_pt;
  const fs::path pdf = testing::export_job(job, dir / "gatefold-imposed.pdf");
  for (const bool back : {false, true}) {
    SCOPED_TRACE(back ? "back" : "front");
    const auto& cells = back ? sheet.back : sheet.front;
    ASSERT_EQ(cells.size(), 4u);
    std::vector<double> rights;
    for (const auto& cell : cells) rights.push_back(cell.trim_rect_pt.x + cell.trim_rect_pt.w);
    std::ranges::sort(rights);
    const double joint = rights[1];
    ASSERT_NEAR(joint, size.w / 2, 0.01);
    const Picture pic = testing::render_grey(pdf, dir.path(), back ? 2 : 1, kBuiltInDpi);
    const AlongFold along = along_fold(pic, {FoldAxis::Vertical, joint}, size, bleed_boxes(cells));
    EXPECT_GT(along.room, 10 * kMm);
    EXPECT_TRUE(along.runs.empty()) << along.runs.size() << " strokes on the centre joint";
  }
}

// The letter fold on a file of its panels, 100, 100 and 97 mm wide with 3 mm of bleed, each
// in a grey of its own: each panel prints to its own edges and no further, its bleed only
// beyond the product's outer edges, the narrow one on the right of the front (the inside,
// folded in first) and behind it on the left of the back; both folds are marked on both
// sides, above and below the product, where they lie on that side.
TEST(PressFolds, ALetterFoldsPanelsPrintAtTheirOwnWidthsAndItsFoldsAreMarked) {
  folv::pdf::testing::TempDir dir;
  const double widths[] = {100, 100, 97, 100, 100, 97};
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (std::size_t i = 0; i < std::size(widths); ++i) {
    const std::size_t page = objects.size() + 1;
    kids += fmt::format("{} 0 R ", page);
    const double w = widths[i] * kMm, h = 210 * kMm, b = 3 * kMm;
    objects.push_back(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {0:.4f} {1:.4f}] /BleedBox [0 0 {0:.4f} "
                                  "{1:.4f}] /TrimBox [{2:.4f} {2:.4f} {3:.4f} {4:.4f}] /Resources << >> /Contents {5} 0 R >>",
                                  w + 2 * b, h + 2 * b, b, w + b, h + b, page + 1));
    const std::string content = fmt::format("{:.2f} g 0 0 {:.4f} {:.4f} re f", 0.1 + 0.12 * i, w + 2 * b, h + 2 * b);
    objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, std::size(widths));
  const fs::path file = dir / "panels.pdf";
  input_fixtures::write_bytes(file, input_fixtures::pdf_from_objects(objects));
  core::Job job = testing::nup_job(file, 6, 1, 1);
  job.inputs[0].page_size_pt = {100 * kMm, 210 * kMm};
  for (double w : widths) job.inputs[0].page_sizes_pt.append({w * kMm, 210 * kMm});
  job.inputs[0].bleed_override = core::Bleed{3 * kMm, 3 * kMm, 3 * kMm, 3 * kMm};
  ASSERT_TRUE(testing::apply_builtin(job, "C-Fold A4 Trifold"));
  auto planned = build_plan(job);
  ASSERT_TRUE(planned) << planned.error().message();
  const folv::plan::Plan& plan = planned->plan;
  EXPECT_TRUE(plan.warnings.empty());
  EXPECT_TRUE(plan.notices.empty());
  const core::Size size = plan.sheet_size_pt;
  ASSERT_NEAR(size.w / kMm, 450, 1e-9);
  const fs::path pdf = testing::export_job(job, dir / "letter-fold.pdf");
  const double left = (450 - 297) / 2.0;
  for (const bool back : {false, true}) {
    SCOPED_TRACE(back ? "back" : "front");
    const Picture pic = testing::render_grey(pdf, dir.path(), back ? 2 : 1, kBuiltInDpi);
    // Each page's grey across the middle row, left to right: the first and the last column.
    const int row = pic.h / 2;
    std::vector<std::pair<double, double>> spans;
    for (std::size_t i = 0; i < std::size(widths); ++i) {
      const int level = static_cast<int>(std::lround((0.1 + 0.12 * i) * 255));
      int first = -1, last = -1;
      for (int x = 0; x < pic.w; ++x) {
        if (std::abs(pic.at(x, row) - level) > 6) continue;
        if (first < 0) first = x;
        last = x;
      }
      if (first >= 0) spans.push_back({first * pic.pixel_pt / kMm, (last + 1) * pic.pixel_pt / kMm});
    }
    // The front's pages 1 to 3 left to right; the back's 4 to 6 behind them, right to left.
    const std::vector<std::pair<double, double>> expected =
        back ? std::vector<std::pair<double, double>>{{left + 197, left + 297 + 3},
                                                      {left + 97, left + 197},
                                                      {left - 3, left + 97}}
             : std::vector<std::pair<double, double>>{{left - 3, left + 100},
                                                      {left + 100, left + 200},
                                                      {left + 200, left + 297 + 3}};
    ASSERT_EQ(spans.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(spans[i].first, expected[i].first, 0.2) << "page " << i + 1 + 3 * back;
      EXPECT_NEAR(spans[i].second, expected[i].second, 0.2) << "page " << i + 1 + 3 * back;
    }
    // The folds at the panels' joints, dashed, with nothing cut across them.
    const auto& cells = back ? plan.sheets[0].back : plan.sheets[0].front;
    for (double fold : back ? std::vector{left + 97, left + 197} : std::vector{left + 100, left + 200}) {
      SCOPED_TRACE(fold);
      const AlongFold along = along_fold(pic, {FoldAxis::Vertical, fold * kMm}, size, bleed_boxes(cells));
      EXPECT_GE(along.runs.size(), 2u) << "a fold mark above and below the product";
      for (double run : along.runs) EXPECT_LE(run, 4 + 3 * pic.pixel_pt) << "a cut stroke on the fold";
    }
  }
}

// Three panels on a sheet whose margins put the block off the middle, fold marks set at the
// panels' joints, the back derived from the front and tumbled: the back marks the same
// folds where they lie on it, mirrored with its cells, and cuts none of them.
TEST(PressFolds, ADerivedBackMarksTheFoldsOfTheFrontsMarksMirroredAndCutsNone) {
  folv::pdf::testing::TempDir dir;
  core::Job job = builtin_on_product("Z-Fold A4 Trifold", dir / "panels.pdf", 6, 99, 210);
  job.sheet.width_pt = 450 * kMm;
  job.sheet.height_pt = 320 * kMm;
  job.margins = {20 * kMm, 60 * kMm, 20 * kMm, 20 * kMm};
  ASSERT_EQ(job.duplex, core::Duplex::ShortEdge);
  ASSERT_TRUE(job.back_is_derived);
  place_at_own_size_with_corner_marks(job, 3);
  auto planned = build_plan(job);
  ASSERT_TRUE(planned) << planned.error().message();
  const auto& front = planned->plan.sheets[0].front;
  const core::Size size = planned->plan.sheet_size_pt;
  ASSERT_EQ(size.w, 450 * kMm);
  std::vector<double> folds;
  for (std::size_t i = 0; i < 2; ++i) folds.push_back(front[i].trim_rect_pt.x + front[i].trim_rect_pt.w);
  job.master_front.marks.fold->additional_positions_pt = folds;
  planned = build_plan(job);
  ASSERT_TRUE(planned) << planned.error().message();
  const folv::plan::PlannedSheet& sheet = planned->plan.sheets[0];
  const fs::path pdf = testing::export_job(job, dir / "panels-imposed.pdf");
  const Picture pic = testing::render_grey(pdf, dir.path(), 2, kBuiltInDpi);
  const auto boxes = bleed_boxes(sheet.back);
  for (double p : folds) {
    SCOPED_TRACE(p / kMm);
    ASSERT_GT(std::abs(size.w - p - p), 10 * kMm) << "the fixture's folds must not be symmetric";
    const AlongFold on_back = along_fold(pic, {FoldAxis::Vertical, size.w - p}, size, boxes);
    EXPECT_FALSE(on_back.runs.empty()) << "the fold is not marked on the back";
    for (double run : on_back.runs) EXPECT_LE(run, 4 + 3 * pic.pixel_pt) << "a cut stroke on the fold";
    // Where the front has the fold, the back has blank paper beside its block.
    EXPECT_TRUE(along_fold(pic, {FoldAxis::Vertical, p}, size, boxes).runs.empty());
  }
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
