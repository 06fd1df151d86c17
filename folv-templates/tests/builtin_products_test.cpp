// Every built-in named for a product, applied to a file of that product with 3 mm bleed,
// plans the pages at their own size and takes the bleed from the file, each page inside
// its cell and on the sheet; where the sheet has room, its bleed inside the margins and its
// marks on the sheet.
#include <algorithm>
#include <cmath>
#include <string_view>
#include <variant>

#include <gtest/gtest.h>

#include "folv/plan/planner.hpp"
#include "folv/sheet/marks/date_pattern.hpp"
#include "folv/sheet/marks/sheet_marks_builder.hpp"
#include "folv/templates/apply.hpp"
#include "folv/templates/builtins.hpp"

namespace folv::templates {
namespace {

constexpr double pt_per_mm = 72 / 25.4;
constexpr double bleed_mm = 3;

// The product each built-in's name (or, for the folded panels, its description) gives, in
// mm as the pages of the file stand; 0 × 0 for the two whose cells simply share out the sheet.
// `room`: whether the sheet holds the product with its bleed inside the margins and its
// marks on the sheet. Those without fill the sheet their name gives, or all but a few mm
// of it, by design (the sheet is the product, a spread of it, or label stock cut to it).
enum class Room { Fits, Filled };
struct Product {
  std::string_view name;
  double w_mm, h_mm;
  Room room = Room::Fits;
};
constexpr Room filled = Room::Filled;
constexpr Product products[] = {
    {"Blank A4", 210, 297, filled},                     // the page is the sheet
    {"2-Up A4 → A3 Saddle-Stitch", 210, 297, filled},   // an A4 spread is A3
    {"8-Up Business Cards 85×55 on A4", 85, 55},
    {"10-Up Business Cards 90×50 on A4", 90, 50},
    // Five rows of 2 in with their gutters and bleed leave 3.7 mm of Letter for the marks.
    {"10-Up Business Cards 3.5×2 in on Letter", 88.9, 50.8, filled},
    {"Cut & Stack 4-Up A4", 0, 0},
    {"16-Up Sticker Sheet A4", 0, 0},
    {"A4 to A3+ Booklet with Move-Creep", 210, 297},
    // An A5 spread with its bleed leaves 4.5 mm of SRA4 above and below for the marks.
    {"Section Sewing 16pp A5 on SRA4", 148, 210, filled},
    // Two columns of 148 mm with the Dutch cut's gutter and bleed leave 6.5 mm of SRA3 for
    // 7 mm of marks.
    {"A5 Dutch Cut Gang Run", 148, 210, filled},
    {"Step & Repeat A6 Sticker (8-up)", 105, 148},
    {"Perfect-Bound A4 Magazine (16pp signatures)", 210, 297},
    // Four rows of 74 mm with their gutters and bleed leave 3 mm of SRA3 for the marks.
    {"Cut & Stack 8-Up Raffle Tickets", 210, 74, filled},
    {"24-Up Address Labels 70×37 on A4", 70, 37, filled},  // label stock cut to this grid
    {"Step & Repeat 24-Up Business Cards on SRA3", 90, 50},
    {"Digital A4 Simplex on SRA3", 210, 297},
    {"Digital 4-Up A5 Flyers on SRA3", 148, 210},
    {"Digital A5 Booklet on A4 Duplex", 148, 210, filled},  // an A5 spread is A4
    {"DL Envelope Insert 2-Up on A4", 99, 210, filled},     // 204 mm with bleed of A4's 210
    {"CD Label 2-Up on A4", 117, 117},
    {"Hangtag 50×80 12-Up on A3", 50, 80},
    {"A6 Saddle-Stitch Booklet on A5", 105, 148, filled},  // an A6 spread is A5
    {"Z-Fold A4 Trifold", 99, 210},
    {"C-Fold A4 Trifold", 97, 210},  // its narrowest panel
    {"Gatefold A4 on SRA3", 105, 297},
    {"French Fold 8pp A6 from A4", 105, 148},
    {"Work & Turn 2-Up A5 on A4", 148, 210, filled},  // an A5 spread is A4
    {"Sheetwise A4 Duplex 2-Up on SRA3", 210, 297},
    {"A5 Saddle-Stitch Booklet on A4", 148, 210, filled},  // an A5 spread is A4
    {"8-Up A6 Postcards on SRA3", 148, 105},
    {"4-Up 4×6 in Postcards on Tabloid", 152.4, 101.6},
    {"3-Up DL Flyer on A4", 210, 99, filled},          // three DL are A4
    {"2-Up Square 148 mm on A4", 148, 148, filled},    // 296 mm of A4's 297
    {"4-Up Square 105 mm on A4", 105, 105, filled},    // 210 mm, A4's width
};

core::Job job_with_product(const Product& product) {
  core::Job job;
  core::Input in;
  in.id = core::Ulid{0, 1};
  in.filename = "product.pdf";
  in.pages = 16;
  in.page_size_pt = {product.w_mm * pt_per_mm, product.h_mm * pt_per_mm};
  const double b = bleed_mm * pt_per_mm;
  in.bleed_override = core::Bleed{b, b, b, b};
  job.inputs.push_back(in);
  return job;
}

// The trimmed page as it lands on the sheet: the page's box through the cell's transform.
core::Rect placed_page(const plan::PlacedCell& cell, core::Size page) {
  const auto& t = cell.transform;
  const double xs[] = {t.e, t.a * page.w + t.e, t.c * page.h + t.e, t.a * page.w + t.c * page.h + t.e};
  const double ys[] = {t.f, t.b * page.w + t.f, t.d * page.h + t.f, t.b * page.w + t.d * page.h + t.f};
  const double x0 = std::min({xs[0], xs[1], xs[2], xs[3]}), x1 = std::max({xs[0], xs[1], xs[2], xs[3]});
  const double y0 = std::min({ys[0], ys[1], ys[2], ys[3]}), y1 = std::max({ys[0], ys[1], ys[2], ys[3]});
  return {x0, y0, x1 - x0, y1 - y0};
}

bool inside(const core::Rect& inner, const core::Rect& outer, double slack = 0.01) {
  return inner.x >= outer.x - slack && inner.y >= outer.y - slack && inner.x + inner.w <= outer.x + outer.w + slack &&
         inner.y + inner.h <= outer.y + outer.h + slack;
}

TEST(BuiltinProducts, EveryBuiltinPlansItsProductAt100PercentWithTheFilesBleed) {
  const auto templates = builtin_templates();
  ASSERT_EQ(templates.size(), std::size(products));
  for (std::size_t i = 0; i < templates.size(); ++i) {
    const Product& product = products[i];
    SCOPED_TRACE(templates[i].meta.name);
    ASSERT_EQ(templates[i].meta.name, product.name);
    if (product.w_mm == 0) continue;
    core::Job job = job_with_product(product);
    apply_template_to_job(templates[i], job);
    // Shrink creep scales the inner pages down on purpose; the scale is measured without it.
    job.creep.method = core::CreepMethod::None;
    ASSERT_EQ(job.bleed.mode, core::BleedMode::AutoFromTrimBleedBox);
    auto plan = plan::make_planner(job)->plan(job);
    ASSERT_TRUE(plan) << plan.error().message();
    const core::Size page = job.inputs[0].page_size_pt;
    const core::Rect sheet{0, 0, plan->sheet_size_pt.w, plan->sheet_size_pt.h};
    std::size_t placed = 0;
    for (const auto& planned : plan->sheets) {
      for (const auto* side : {&planned.front, &planned.back}) {
        for (const auto& cell : *side) {
          if (!cell.source) continue;
          ++placed;
          EXPECT_NEAR(std::hypot(cell.transform.a, cell.transform.b), 1.0, 1e-9) << "cell " << cell.cell_index;
          // The file's bleed, or less where the planner trims it at a sheet edge or a neighbour.
          for (double side : {cell.effective_bleed.top, cell.effective_bleed.right, cell.effective_bleed.bottom,
                              cell.effective_bleed.left}) {
            EXPECT_LE(side, bleed_mm * pt_per_mm + 1e-9);
          }
          const core::Rect at = placed_page(cell, page);
          EXPECT_TRUE(inside(at, cell.cell_rect_pt)) << "cell " << cell.cell_index << " overhangs its cell";
          EXPECT_TRUE(inside(at, sheet)) << "cell " << cell.cell_index << " runs off the sheet";
        }
      }
    }
    EXPECT_GT(placed, 0u);
    ASSERT_TRUE(sheet::build_sheet_marks(*plan, sheet::mark_context(job, sheet::local_now())));
    const auto warned = [&]<typename Warning>(Warning) {
      return std::ranges::any_of(plan->warnings, [](const auto& w) { return std::holds_alternative<Warning>(w); });
    };
    const bool bleed_beyond_margins = warned(plan::plan_warning::BlockDoesNotFit{});
    const bool marks_off_sheet = warned(plan::plan_warning::MarksDoNotFit{});
    if (product.room == Room::Fits) {
      EXPECT_FALSE(bleed_beyond_margins) << "its own product's bleed reaches beyond the margins it sets";
      EXPECT_FALSE(marks_off_sheet) << "the marks it sets do not fit around its own product";
    } else {
      EXPECT_TRUE(bleed_beyond_margins || marks_off_sheet) << "its sheet holds its product with bleed and marks";
    }
    for (const auto& notice : plan->notices)
      EXPECT_FALSE(std::holds_alternative<plan::plan_notice::PagesClipped>(notice)) << "its own product is cut";
  }
}

const Template& builtin(const std::vector<Template>& templates, std::string_view name) {
  return *std::ranges::find(templates, name, [](const Template& t) { return std::string_view(t.meta.name); });
}

// A card of another size than the template was named for keeps its own size at 100 %: the
// cells grow to its trim. Eight rows of 85 × 55 mm cards overrun the sheet and the plan
// names the cut instead of cutting every card; on seven rows each card is whole.
TEST(BuiltinProducts, TheCardsCellsGrowToTheTrimOfACardOfAnotherSize) {
  const auto templates = builtin_templates();
  core::Job job = job_with_product({"", 85, 55});
  apply_template_to_job(builtin(templates, "Step & Repeat 24-Up Business Cards on SRA3"), job);
  auto plan = plan::make_planner(job)->plan(job);
  ASSERT_FALSE(plan);
  EXPECT_TRUE(plan.error().message().starts_with(
      "planner: the sheets cannot be printed as laid out: page 1 in cells 1, 2 and 3 (row 1) is cut off by 5.5 mm at the "
      "top edge of sheet 1: gutters of 1.4 mm or 7 rows at this gutter would fit"))
      << plan.error().message();

  job.imposition.kind = core::imposition::StepRepeat{3, 7, 1};
  plan = plan::make_planner(job)->plan(job);
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_TRUE(plan->notices.empty());
  ASSERT_EQ(plan->sheets[0].front.size(), 21u);
  for (const auto& cell : plan->sheets[0].front) {
    EXPECT_NEAR(cell.trim_rect_pt.w, 85 * pt_per_mm, 1e-9);
    EXPECT_NEAR(cell.trim_rect_pt.h, 55 * pt_per_mm, 1e-9);
    EXPECT_NEAR(cell.transform.a, 1, 1e-12);
  }
}

// A step and repeat leaves the files' pages alone: turned double-sided, its back is the
// file's second page.
TEST(BuiltinProducts, AStepAndRepeatPrintsBothSidesOfATwoPageFile) {
  const auto templates = builtin_templates();
  for (std::string_view name : {"Step & Repeat 24-Up Business Cards on SRA3", "Step & Repeat A6 Sticker (8-up)"}) {
    core::Job job = job_with_product({"", 90, 50});
    job.inputs[0].pages = 2;
    apply_template_to_job(builtin(templates, name), job);
    job.duplex = core::Duplex::LongEdge;
    auto plan = plan::make_planner(job)->plan(job);
    ASSERT_TRUE(plan) << name << ": " << plan.error().message();
    ASSERT_FALSE(plan->sheets[0].back.empty()) << name;
    EXPECT_EQ(plan->sheets[0].back[0].source->page, 2u) << name;
  }
}

}  // namespace
}  // namespace folv::templates
