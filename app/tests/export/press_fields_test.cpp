// Press sheets of stored and templated jobs, exported, rendered at 300 dpi and measured in
// pixel rows and columns: data-merge names on their cards, and cards cut by their cells
// only with the plan saying so.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "export/press_render.hpp"
#include "folv/core/digest.hpp"
#include "folv/core/json.hpp"
#include "folv/core/record.hpp"
#include "folv/plan/carry_over.hpp"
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

// Pixels of the grey cards (0.8 renders as 204) and of the black text on them.
constexpr int kNotWhite = 230;
constexpr int kBlack = 100;

// A step-and-repeat data merge stored by the layout before packing: 21 cards of
// 85 × 55 mm, 3 × 7 on SRA3, a name 10 mm inside each card.
core::Job stored_cards_job() {
  std::ifstream in(fs::path(__FILE__).parent_path() / "../../../folv-plan/tests/golden/cards_laid_out_on_slots.json");
  std::stringstream text;
  text << in.rdbuf();
  auto job = core::read_json<core::Job>(*core::parse_json(text.str()));
  EXPECT_TRUE(job) << job.error().text;
  return job ? std::move(*job) : core::Job{};
}

int row_of(double y_pt, double sheet_h) { return static_cast<int>((sheet_h - y_pt) / kPx); }
int column_of(double x_pt) { return static_cast<int>(x_pt / kPx); }
double mm_of(int pixels) { return pixels * kPx / kMm; }

// What zbarimg reads in `rect` of the first page of `pdf` rendered at 300 dpi: one line a
// symbol, nothing when it finds none.
std::string barcodes_in(const fs::path& pdf, const fs::path& dir, const core::Rect& rect, double sheet_h) {
  using folv::pdf::testing::quote;
  using folv::pdf::testing::run_tool;
  const fs::path out = dir / "crop";
  const auto rendered =
      run_tool(fmt::format("pdftoppm -png -r {} -f 1 -l 1 -x {} -y {} -W {} -H {} -singlefile {} {}", testing::kDpi,
                           column_of(rect.x), row_of(rect.y + rect.h, sheet_h), static_cast<int>(rect.w / kPx),
                           static_cast<int>(rect.h / kPx), quote(pdf), quote(out)));
  EXPECT_EQ(rendered.status, 0) << rendered.output;
  return run_tool("zbarimg --nodbus -q --raw " + quote(out.string() + ".png") + " 2>/dev/null").output;
}

TEST(PressFields, AStoredMergesNamesPrintOnTheirCardsOnceOpened) {
  testing::TempDir dir;
  core::Job job = stored_cards_job();
  job.inputs[0].stored_path = testing::write_solid_pdf(dir.path() / "card.pdf", 1, 85 * kMm, 55 * kMm, 0.8).string();
  job.inputs[0].hash_hex = core::sha256_hex(input_fixtures::read_bytes(job.inputs[0].stored_path));
  std::string csv = "name,code\n";
  for (int i = 1; i <= 21; ++i) csv += fmt::format("Member {:02},M-{}\n", i, i);
  input_fixtures::write_bytes(dir.path() / "members.csv", csv);
  job.vdp->source = core::vdp_source::Csv{(dir.path() / "members.csv").string(), U',', true};
  const core::ManualMark stored_mark = job.master_front.marks.cut.manual_marks[0];
  // What opening the project does: every name but the middle card's, which its slot and the
  // block both centre, the QR code and the mark move.
  ASSERT_EQ(folv::plan::carry_over_to_packed_cells(job).moved, 22u);

  const fs::path pdf = testing::export_job(job, dir.path() / "cards.pdf");
  const testing::Picture pic = testing::render(pdf, dir.path(), 1);
  const double sheet_h = job.sheet.height_pt;
  // Along a pixel row through the names of each row of cards: three cards, each with its
  // name starting 10 mm in from the card's left edge and ending on it.
  for (int row = 0; row < 7; ++row) {
    const auto& name = std::get<core::field_binding::Overlay>(job.vdp->fields[row * 3]);
    const int y = row_of(name.rect_pt.y + 2.5, sheet_h);
    const auto cards = pic.runs(y, kNotWhite);
    const auto text = pic.runs(y, kBlack);
    ASSERT_EQ(cards.size(), 3u) << row;
    for (const auto& card : cards) {
      EXPECT_NEAR(mm_of(card.second - card.first), 85, 0.1) << row;
      std::vector<std::pair<int, int>> on;
      std::ranges::copy_if(text, std::back_inserter(on),
                           [&](const auto& run) { return run.second > card.first && run.first < card.second; });
      ASSERT_FALSE(on.empty()) << row;
      EXPECT_GE(on.front().first, card.first) << row;
      EXPECT_LE(on.back().second, card.second) << row;
      EXPECT_NEAR(mm_of(on.front().first - card.first), 10, 0.6) << row;
    }
    // No ink of a name off the cards.
    for (const auto& run : text) {
      EXPECT_TRUE(std::ranges::any_of(cards, [&](const auto& card) {
        return run.first >= card.first && run.second <= card.second;
      })) << row;
    }
  }

  auto planned = build_plan(job);
  ASSERT_TRUE(planned) << planned.error().message();
  const auto& packed = planned->plan.sheets[0].front;
  // The last card's QR code reads its member's code from that card alone.
  EXPECT_EQ(barcodes_in(pdf, dir.path(), packed[20].trim_rect_pt, sheet_h), "M-21\n");
  EXPECT_EQ(barcodes_in(pdf, dir.path(), packed[19].trim_rect_pt, sheet_h), "");
  // The first card's corner mark strokes out left and down from the card's packed
  // corner, and nothing is left where it was stored.
  const core::Rect& first = packed[0].trim_rect_pt;
  const double reach = stored_mark.offset_pt + stored_mark.length_pt / 2;
  const auto stroked = [&](double x, double y, bool across) {
    return pic.dark(x, y, sheet_h) || pic.dark(across ? x : x + kPx, across ? y + kPx : y, sheet_h) ||
           pic.dark(across ? x : x - kPx, across ? y - kPx : y, sheet_h);
  };
  EXPECT_TRUE(stroked(first.x - reach, first.y, true));
  EXPECT_TRUE(stroked(first.x, first.y - reach, false));
  EXPECT_FALSE(stroked(stored_mark.x_pt - reach, stored_mark.y_pt, true));
  EXPECT_FALSE(stroked(stored_mark.x_pt, stored_mark.y_pt - reach, false));
}

// Six portrait tickets of 55 × 130 mm, 2 × 3 in landscape cells of an A4 sheet, which the
// planner turns to fit. Each carries a Code 128 of its record placed on the ticket as it
// reads upright, 5 mm from its left edge and 80 mm up, and written for its cell as the page
// writes a barcode in every cell: box and bars turned and moved with the cell.
TEST(PressFields, BarcodesTurnWithTheTicketsThePlannerTurns) {
  testing::TempDir dir;
  const fs::path ticket = testing::write_solid_pdf(dir.path() / "ticket.pdf", 1, 55 * kMm, 130 * kMm, 0.8);
  core::Job job = testing::nup_job(ticket, 1, 1, 1);
  job.inputs[0].page_size_pt = {55 * kMm, 130 * kMm};
  job.sheet.width_pt = 297 * kMm;
  job.sheet.height_pt = 210 * kMm;
  job.orientation = core::Orientation::Landscape;
  job.margins = {10 * kMm, 10 * kMm, 10 * kMm, 10 * kMm};
  job.gutter = {4 * kMm, 4 * kMm};
  job.imposition.kind = core::imposition::StepRepeat{2, 3, 1};
  job.master_front.cells.resize(6);
  for (core::CellDef& cell : job.master_front.cells) {
    cell.rotation_deg = -1;
    cell.fit_mode = core::FitMode::ActualSize;
  }
  std::string csv = "code\n";
  for (int i = 1; i <= 6; ++i) csv += fmt::format("T-{:04}\n", i);
  input_fixtures::write_bytes(dir.path() / "tickets.csv", csv);
  job.vdp.emplace();
  job.vdp->source = core::vdp_source::Csv{(dir.path() / "tickets.csv").string(), U',', true};

  auto planned = build_plan(job);
  ASSERT_TRUE(planned) << planned.error().message();
  const auto& cells = planned->plan.sheets[0].front;
  ASSERT_EQ(cells.size(), 6u);
  const core::Rect on_card{5 * kMm, 80 * kMm, 45 * kMm, 25 * kMm};
  for (const auto& cell : cells) {
    // Turned a quarter turn counter-clockwise: the ticket's lower-left corner at the
    // trim's lower right, its bottom edge up the trim's right edge.
    ASSERT_NEAR(cell.transform.b, 1, 1e-9);
    const core::Rect& t = cell.trim_rect_pt;
    job.vdp->barcodes.push_back(
        core::BarcodeField{.name = fmt::format("code {}", cell.cell_index),
                           .symbology = core::BarcodeSymbology::Code128,
                           .data_source_field = "code",
                           .cell_index = cell.cell_index,
                           .rect_pt = {t.x + t.w - (on_card.y + on_card.h), t.y + on_card.x, on_card.h, on_card.w},
                           .quiet_zone_pt = 0,
                           .error_correction = std::nullopt,
                           .rotation_deg = {90}});
  }

  const fs::path pdf = testing::export_job(job, dir.path() / "tickets.pdf");
  const testing::Picture pic = testing::render(pdf, dir.path(), 1);
  const double sheet_h = job.sheet.height_pt;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    SCOPED_TRACE(i);
    const core::Rect& box = job.vdp->barcodes[i].rect_pt;
    // The ticket's own record reads from its cell.
    EXPECT_EQ(barcodes_in(pdf, dir.path(), cells[i].trim_rect_pt, sheet_h), fmt::format("T-{:04}\n", i + 1));
    // The bars run across the sheet, as the turned ticket's width: a pixel column through
    // the box crosses them inside the box, a pixel row runs along one.
    const auto down = pic.column_runs(column_of(box.x + box.w / 2));
    std::vector<std::pair<int, int>> bars;
    std::ranges::copy_if(down, std::back_inserter(bars), [&](const auto& run) {
      return run.second > row_of(box.y + box.h, sheet_h) && run.first < row_of(box.y, sheet_h);
    });
    ASSERT_GT(bars.size(), 20u);
    EXPECT_GE(bars.front().first, row_of(box.y + box.h, sheet_h));
    EXPECT_LE(bars.back().second, row_of(box.y, sheet_h) + 1);
    const int across = row_of(box.y + box.h / 2, sheet_h);
    const auto along = pic.runs(across);
    EXPECT_LE(std::ranges::count_if(along,
                                    [&](const auto& run) {
                                      return run.second > column_of(box.x) && run.first < column_of(box.x + box.w);
                                    }),
              2);
  }
}

const folv::templates::Template& builtin(const std::vector<folv::templates::Template>& all, std::string_view name) {
  return *std::ranges::find(all, name, [](const auto& t) { return std::string_view(t.meta.name); });
}

// The 24-up cards' cells grow to the trim of a card of another size: 85 × 55 mm cards on
// eight rows would run off the sheet, and the plan says so instead of cutting each card to
// a 50 mm row; on seven rows every card prints whole, 85 mm across and 55 mm down.
TEST(PressFields, ATemplatesCellsGrowToTheTrimOfALargerCard) {
  testing::TempDir dir;
  const fs::path card = testing::write_solid_pdf(dir.path() / "card.pdf", 1, 85 * kMm, 55 * kMm);
  core::Job job = testing::nup_job(card, 1, 1, 1);
  job.inputs[0].page_size_pt = {85 * kMm, 55 * kMm};
  const auto templates = folv::templates::builtin_templates();
  folv::templates::apply_template_to_job(builtin(templates, "Step & Repeat 24-Up Business Cards on SRA3"), job);

  auto summary = summarize_plan(job);
  ASSERT_FALSE(summary);
  EXPECT_NE(summary.error().message().find("(row 1) is cut off by 5.5 mm at the top edge of sheet 1: gutters of 1.4 mm or 7 rows"),
            std::string::npos)
      << summary.error().message();

  job.imposition.kind = core::imposition::StepRepeat{3, 7, 1};
  summary = summarize_plan(job);
  ASSERT_TRUE(summary) << summary.error().message();
  const core::Json reply = *core::parse_json(core::to_json_text(*summary));
  EXPECT_TRUE(reply["notices"].empty()) << reply.dump();

  auto planned = build_plan(job);
  ASSERT_TRUE(planned) << planned.error().message();
  const auto& first = planned->plan.sheets[0].front[0].trim_rect_pt;
  const fs::path pdf = testing::export_job(job, dir.path() / "cards.pdf");
  const testing::Picture pic = testing::render(pdf, dir.path(), 1);
  // Down a pixel column through the first column of cards, and across a row.
  const auto column = pic.column_runs(static_cast<int>((first.x + first.w / 2) / kPx));
  ASSERT_EQ(column.size(), 7u);
  for (const auto& run : column) EXPECT_NEAR(mm_of(run.second - run.first), 55, 0.1);
  const auto row = pic.runs(row_of(first.y + first.h / 2, job.sheet.height_pt));
  ASSERT_EQ(row.size(), 3u);
  for (const auto& run : row) EXPECT_NEAR(mm_of(run.second - run.first), 85, 0.1);
}

}  // namespace
}  // namespace folvane
