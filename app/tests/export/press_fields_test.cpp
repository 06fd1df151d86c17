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
double mm_of(int pixels) { return pixels * kPx / kMm; }

TEST(PressFields, AStoredMergesNamesPrintOnTheirCardsOnceOpened) {
  testing::TempDir dir;
  core::Job job = stored_cards_job();
  job.inputs[0].stored_path = testing::write_solid_pdf(dir.path() / "card.pdf", 1, 85 * kMm, 55 * kMm, 0.8).string();
  job.inputs[0].hash_hex = core::sha256_hex(input_fixtures::read_bytes(job.inputs[0].stored_path));
  std::string csv = "name,code\n";
  for (int i = 1; i <= 21; ++i) csv += fmt::format("Member {:02},M-{}\n", i, i);
  input_fixtures::write_bytes(dir.path() / "members.csv", csv);
  job.vdp->source = core::vdp_source::Csv{(dir.path() / "members.csv").string(), U',', true};
  // What opening the project does.
  ASSERT_EQ(folv::plan::carry_over_to_packed_cells(job), 23u);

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
}

const folv::templates::Template& builtin(const std::vector<folv::templates::Template>& all, std::string_view name) {
  return *std::ranges::find(all, name, [](const auto& t) { return std::string_view(t.meta.name); });
}

TEST(PressFields, ATemplatesCellsCutALargerCardOnlyWithThePlanSayingByHowMuch) {
  testing::TempDir dir;
  const fs::path card = testing::write_solid_pdf(dir.path() / "card.pdf", 1, 85 * kMm, 55 * kMm);
  core::Job job = testing::nup_job(card, 1, 1, 1);
  job.inputs[0].page_size_pt = {85 * kMm, 55 * kMm};
  const auto templates = folv::templates::builtin_templates();
  folv::templates::apply_template_to_job(builtin(templates, "Step & Repeat 24-Up Business Cards on SRA3"), job);

  auto summary = summarize_plan(job);
  ASSERT_TRUE(summary) << summary.error().message();
  const core::Json reply = *core::parse_json(core::to_json_text(*summary));
  ASSERT_EQ(reply["notices"].size(), 1u) << reply.dump();
  const core::Json& clipped = reply["notices"][0]["PagesClipped"];
  EXPECT_NEAR(clipped["width_mm"].get<double>(), 0, 1e-6);
  EXPECT_NEAR(clipped["height_mm"].get<double>(), 5, 1e-6);

  auto planned = build_plan(job);
  ASSERT_TRUE(planned) << planned.error().message();
  const auto& first = planned->plan.sheets[0].front[0].trim_rect_pt;
  const fs::path pdf = testing::export_job(job, dir.path() / "cards.pdf");
  const testing::Picture pic = testing::render(pdf, dir.path(), 1);
  // Down a pixel column through the first column of cards: eight cards, each cut to the
  // cells' 50 mm; across a row, the card's own 85 mm.
  const auto column = pic.column_runs(static_cast<int>((first.x + first.w / 2) / kPx));
  ASSERT_EQ(column.size(), 8u);
  for (const auto& run : column) EXPECT_NEAR(mm_of(run.second - run.first), 50, 0.1);
  const auto row = pic.runs(row_of(first.y + first.h / 2, job.sheet.height_pt));
  ASSERT_EQ(row.size(), 3u);
  for (const auto& run : row) EXPECT_NEAR(mm_of(run.second - run.first), 85, 0.1);
}

}  // namespace
}  // namespace folvane
