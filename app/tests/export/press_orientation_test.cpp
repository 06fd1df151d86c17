// Jobs set up through the commands as the page sets them, exported and read on their
// renders: a spiral book's leaves read upright front and back for either turn and either
// bound edge, and an Auto sheet keeps the whole bleed and every crop mark whatever order
// Kind, Binding, Cell scale and Size were set in.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/command_harness.hpp"
#include "export/numbered_pages.hpp"
#include "inputs/inputs_fixtures.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
namespace core = folv::core;
using core::Json;
using testing::kMm;

class PressOrientation : public ::testing::Test {
 protected:
  void set(const std::string& job, const std::string& patch) {
    ASSERT_TRUE(harness.call("job_set", {{"id", job}, {"patch", {{"merge_patch_json", patch}}}})) << patch;
  }
  // The job as the commands hold it.
  core::Job job_of(const std::string& job) {
    auto read = core::read_json<core::Job>(harness.ok("job_get", {{"id", job}}));
    EXPECT_TRUE(read) << (read ? "" : read.error().message());
    return read ? *read : core::Job{};
  }
  // Exports the job through the command and waits for its final event.
  fs::path export_to(const std::string& job, const std::string& name) {
    const fs::path out = dir.path() / name;
    EXPECT_EQ(*harness.call("job_export", {{"id", job},
                                           {"opts", {{"output_path", out.string()}, {"flavour", "Pdf17"}}},
                                           {"exportId", core::Ulid::generate().to_string()}}),
              "null");
    ++exports_;
    EXPECT_TRUE(harness.events().wait_for_final(std::chrono::seconds(120), exports_));
    EXPECT_TRUE(fs::exists(out)) << harness.events().events().back().payload_text;
    auto checked = folv::pdf::testing::run_tool("qpdf --check " + folv::pdf::testing::quote(out));
    EXPECT_EQ(checked.status, 0) << checked.output;
    return out;
  }

  input_fixtures::TempDir dir;
  input_fixtures::ScopedEnv data_home{"XDG_DATA_HOME", dir.path().string()};
  testing::CommandHarness harness;

 private:
  std::size_t exports_ = 0;
};

// The page's Cell scale 100 %: every cell of the layout at its page's own size.
std::string own_size_cells() {
  Json cells = Json::array();
  for (int i = 0; i < 32; ++i)
    cells.push_back({{"index", i},
                     {"rect_pt", {{"x", 0}, {"y", 0}, {"w", 0}, {"h", 0}}},
                     {"rotation_deg", -1},
                     {"mirror_h", false},
                     {"mirror_v", false},
                     {"fit_mode", "ActualSize"}});
  return Json{{"master_front", {{"cells", cells}}}}.dump();
}

std::string sheet(const char* library, const char* name, double w_mm, double h_mm) {
  return Json{{"sheet", {{"library", library}, {"name", name}, {"width_pt", w_mm * kMm}, {"height_pt", h_mm * kMm}}}}
      .dump();
}

const std::string kCropMarks =
    R"({"master_front":{"marks":{"cut":{"corner_marks":{"length_pt":14.173228,"weight_pt":0.25,"offset_pt":5.669291,"color":"Registration","style":"LCorner"}}}}})";

// A 24-page A4 file on SRA3 as a spiral book at 100 % with crop marks, Auto: every leaf
// shows the next page upright on its front and the one after upright on its back, turned
// over about its bound edge, for either turn of the sheet.
TEST_F(PressOrientation, ASpiralBooksLeavesReadUprightFrontAndBackForEitherTurnAndEdge) {
  const fs::path input = testing::write_numbered_pdf(dir.path() / "a4.pdf", 24, 210 * kMm, 297 * kMm);
  for (const char* turn : {"ShortEdge", "LongEdge"}) {
    for (const char* axis : {"Vertical", "Horizontal"}) {
      SCOPED_TRACE(fmt::format("{}, spine {}", turn, axis));
      const std::string job = harness.job_with_input(input);
      set(job, sheet("Sra", "SRA3", 320, 450));
      set(job, R"({"imposition":{"kind":{"type":"booklet"}}})");
      set(job, R"({"binding":"SpiralWireO"})");
      set(job, fmt::format(R"({{"binding_axis":"{}","duplex":"{}"}})", axis, turn));
      set(job, own_size_cells());
      set(job, kCropMarks);
      const core::Job held = job_of(job);
      const fs::path pdf = export_to(job, fmt::format("spiral-{}-{}.pdf", turn, axis));
      const core::Size size{held.sheet.width_pt, held.sheet.height_pt};
      const bool top = std::string_view(axis) == "Horizontal";
      const bool press_about_vertical = (std::string_view(turn) == "LongEdge") == (size.h >= size.w);
      for (int leaf = 1; leaf <= 12; ++leaf) {
        const testing::Grey front = testing::render_part(pdf, dir.path(), 2 * leaf - 1, 50, size.h);
        const testing::Grey back = testing::render_part(pdf, dir.path(), 2 * leaf, 50, size.h);
        const auto columns = testing::grey_spans(front, true);
        const auto rows = testing::grey_spans(front, false);
        ASSERT_EQ(columns.size(), 1u);
        ASSERT_EQ(rows.size(), 1u);
        const auto [left, right] = columns[0];
        const auto [bottom, top_edge] = rows[0];
        const double w = right - left, h = top_edge - bottom;
        // The back as the reader sees it: the leaf turned over about its bound edge shows
        // at (x, y) the point of the sheet that lies, seen from the front, at (W − x, y)
        // bound at the left, at (x, H − y) bound at the top; the press printed that point
        // of the back where its own turn puts it.
        const auto seen = [&](double x, double y) {
          const double fx = top ? x : size.w - x, fy = top ? size.h - y : y;
          return press_about_vertical ? back.at_pt(size.w - fx, fy) : back.at_pt(fx, size.h - fy);
        };
        const auto front_level = [&](double x, double y) { return front.at_pt(x, y); };
        const double back_x = top ? left : size.w - right, back_y = top ? size.h - top_edge : bottom;
        EXPECT_EQ(testing::read_page(front_level, left, bottom, w, h), (testing::ReadPage{true, 2 * leaf - 1}))
            << "leaf " << leaf;
        EXPECT_EQ(testing::read_page(seen, back_x, back_y, w, h), (testing::ReadPage{true, 2 * leaf})) << "leaf " << leaf;
      }
    }
  }
}

// The crop marks' strokes found around a trim: each corner's L, a stroke on the extension
// of each trim edge 2 mm beyond the bleed, 5 mm long (looked for at its middle).
int corner_strokes(const testing::Grey& side, const core::Rect& trim, double bleed) {
  const double reach = bleed + 2 * kMm + 2.5 * kMm;
  // Whether some point within half a millimetre of (x, y) across the stroke is dark.
  const auto stroke_at = [&](double x, double y, bool vertical) {
    for (double d = -0.5 * kMm; d <= 0.5 * kMm; d += 0.05 * kMm) {
      const int level = vertical ? side.at_pt(x + d, y) : side.at_pt(x, y + d);
      if (level >= 0 && level < testing::kInk) return true;
    }
    return false;
  };
  int found = 0;
  for (const double x : {trim.x, trim.x + trim.w}) {
    for (const double y : {trim.y, trim.y + trim.h}) {
      const double out_x = x == trim.x ? -1 : 1, out_y = y == trim.y ? -1 : 1;
      found += stroke_at(x, y + out_y * reach, true);
      found += stroke_at(x + out_x * reach, y, false);
    }
  }
  return found;
}

// The README's job set in every order of Kind, Binding, Cell scale and Size: a 16-page A5
// file with 3 mm of bleed as a saddle-stitched booklet at 100 % on A3, Auto, crop marks.
// Each order gives the landscape A3, its spreads with their whole bleed and every mark.
TEST_F(PressOrientation, AutoKeepsTheWholeBleedAndEveryMarkInEveryOrderOfTheSettings) {
  const fs::path input =
      testing::write_numbered_pdf(dir.path() / "a5.pdf", 16, 148 * kMm, 210 * kMm, 3 * kMm);
  const std::vector<std::pair<std::string, std::string>> settings = {
      {"Kind", R"({"imposition":{"kind":{"type":"booklet"}}})"},
      {"Binding", R"({"binding":"SaddleStitch"})"},
      {"Cell scale", own_size_cells()},
      {"Size", sheet("IsoA", "A3", 297, 420)}};
  std::vector<int> order = {0, 1, 2, 3};
  int tried = 0;
  do {
    std::string named;
    for (int k : order) named += settings[k].first + ", ";
    SCOPED_TRACE(named);
    const std::string job = harness.job_with_input(input);
    for (int k : order) set(job, settings[k].second);
    set(job, kCropMarks);
    const core::Job held = job_of(job);
    ASSERT_TRUE(held.duplex.has_value());
    // Every order is planned and exported; the exports are rendered for the first orders
    // of each setting that comes first, which covers the sheets every order gives.
    auto reply = harness.ok("plan_compute", {{"id", job}});
    const Json& summary = reply;
    EXPECT_NEAR(summary["sheet_size_pt"]["w"].get<double>(), 420 * kMm, 0.01) << summary.dump();
    EXPECT_NEAR(summary["sheet_size_pt"]["h"].get<double>(), 297 * kMm, 0.01);
    EXPECT_EQ(summary["warnings"], Json::array()) << summary.dump();
    if (order[1] != (order[0] + 1) % 4 || order[2] != (order[0] + 2) % 4) continue;
    ++tried;
    const fs::path pdf = export_to(job, fmt::format("order-{}.pdf", tried));
    const double H = 297 * kMm;
    const testing::Grey side = testing::render_part(pdf, dir.path(), 1, 150, H);
    // The spread of two A5 trims, where the pages' grey lies, with 3 mm of the file's own
    // bleed grey all round.
    const auto across = testing::grey_spans(side, true), along = testing::grey_spans(side, false);
    ASSERT_EQ(across.size(), 1u);
    ASSERT_EQ(along.size(), 1u);
    const core::Rect trim{across[0].first, along[0].first, across[0].second - across[0].first,
                          along[0].second - along[0].first};
    EXPECT_NEAR(trim.w / kMm, 296, 0.3);
    EXPECT_NEAR(trim.h / kMm, 210, 0.3);
    const double mid_x = trim.x + trim.w / 2, mid_y = trim.y + trim.h / 2;
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{
             {trim.x - 2.5 * kMm, mid_y}, {trim.x + trim.w + 2.5 * kMm, mid_y}, {mid_x - 70 * kMm, trim.y - 2.5 * kMm},
             {mid_x + 70 * kMm, trim.y + trim.h + 2.5 * kMm}})
      EXPECT_NEAR(side.at_pt(x, y), testing::kBleedGrey, 20) << x / kMm << " " << y / kMm;
    EXPECT_EQ(side.at_pt(trim.x - 3.5 * kMm, mid_y), 255);
    EXPECT_EQ(corner_strokes(side, trim, 3 * kMm), 8);
  } while (std::ranges::next_permutation(order).found);
  EXPECT_EQ(tried, 4);
}

}  // namespace
}  // namespace folvane
