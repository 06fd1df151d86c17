// Files added to a new job as an operator adds them, planned, exported and rendered: each
// page at its own size where it fits its cell, fitted where it does not, the scale told;
// and one scale for every cell, whatever grid a command gives the job afterwards.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "commands/command_harness.hpp"
#include "export/press_render.hpp"
#include "temp_dir.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
namespace core = folv::core;
using core::Json;
using testing::CommandHarness;
using testing::kMm;
using testing::write_solid_pdf;

// The plan's notice of the pages' scale, or null.
Json scaled_notice(const Json& plan) {
  for (const Json& notice : plan["notices"])
    if (notice.contains("PagesScaled")) return notice["PagesScaled"];
  return nullptr;
}

// The stored job of `id`, exported to `out` and checked by qpdf.
fs::path export_stored(CommandHarness& harness, const std::string& id, const fs::path& out) {
  const auto job = harness.state().jobs().get(*core::Ulid::parse(id));
  EXPECT_TRUE(job);
  return job ? testing::export_job(*job, out) : out;
}

// The extent of what prints dark on a page rendered at 72 dpi, in points: {w, h}.
core::Size dark_extent(const testing::Picture& pic) {
  int x0 = pic.w, x1 = -1, y0 = pic.h, y1 = -1;
  for (int y = 0; y < pic.h; ++y) {
    for (int x = 0; x < pic.w; ++x) {
      if (!pic.dark_px(x, y)) continue;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  }
  return x1 < 0 ? core::Size{} : core::Size{double(x1 - x0 + 1), double(y1 - y0 + 1)};
}

// Two pages of each common size on a new job, its A3 sheet turned as suits them, two side
// by side: A5 and A4 (also rounded to whole points, 0.04 mm taller than its cell) print at
// their own size, US Letter and A3 are fitted, and the plan says at what scale.
TEST(NewJobScale, EachCommonSizePrintsAtItsOwnSizeOrFittedAndTold) {
  struct Case {
    const char* name;
    double w, h;  // pt
    double pct;   // the scale the plan tells, to a tenth
    double scale;
  };
  const Case cases[] = {
      {"A5", 148 * kMm, 210 * kMm, 100, 1},
      {"A4 written 595 x 842 pt", 595, 842, 100, 1},
      {"US Letter", 612, 792, 97.3, 210 * kMm / 612},
      {"A3", 297 * kMm, 420 * kMm, 70.7, 210 * kMm / (297 * kMm)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    CommandHarness harness;
    const std::string id = harness.job_with_input(write_solid_pdf(dir.path() / "file.pdf", 2, c.w, c.h));
    const Json plan = harness.ok("plan_compute", {{"id", id}});
    // The file holds its sizes to four decimals.
    EXPECT_NEAR(plan["scale"]["min"].get<double>(), c.scale, 1e-6);
    EXPECT_NEAR(plan["scale"]["max"].get<double>(), c.scale, 1e-6);
    const Json told = scaled_notice(plan);
    if (c.pct == 100) {
      EXPECT_TRUE(told.is_null()) << told;
    } else {
      EXPECT_EQ(told, (Json{{"sheet", 1}, {"min_pct", c.pct}, {"max_pct", c.pct}}));
    }

    // Exported, the two pages stand side by side at that scale (A5 on the upright sheet,
    // which ties with the turned one).
    const fs::path out = export_stored(harness, id, dir.path() / (std::string(c.name) + ".pdf"));
    const testing::Picture pic = testing::render_grey(out, dir.path(), 1, 72);
    const core::Size printed = dark_extent(pic);
    EXPECT_NEAR(printed.w, std::min(2 * c.w * c.scale, 420 * kMm), 1.5);
    EXPECT_NEAR(printed.h, std::min(c.h * c.scale, 297 * kMm), 1.5);
  }
}

// A new job made a 2 × 2 n-up by a command after its A6 file: the four pages at 100 %,
// not two at 100 % and two blown up to fill their cells.
TEST(NewJobScale, AGridSetByACommandKeepsTheScaleForEveryCell) {
  testing::TempDir dir;
  CommandHarness harness;
  const std::string id = harness.job_with_input(write_solid_pdf(dir.path() / "a6.pdf", 4, 105 * kMm, 148 * kMm));
  ASSERT_TRUE(harness.call(
      "job_set",
      {{"id", id}, {"patch", {{"merge_patch_json", R"({"imposition":{"kind":{"type":"n_up","cols":2,"rows":2}}})"}}}}));
  const Json plan = harness.ok("plan_compute", {{"id", id}});
  EXPECT_EQ(plan["placed_pages"], 4);
  EXPECT_NEAR(plan["scale"]["min"].get<double>(), 1, 1e-9);
  EXPECT_NEAR(plan["scale"]["max"].get<double>(), 1, 1e-9);
  EXPECT_TRUE(scaled_notice(plan).is_null()) << plan["notices"];
}

// A new job made a gang run of 40 copies of a 50 × 30 mm card, 2 mm apart: every card
// prints at its own size on the A3 sheet, none at the 140 % of a cell past those listed.
TEST(NewJobScale, AGangRunOfFortyCardsPrintsEveryCardAtItsOwnSize) {
  testing::TempDir dir;
  CommandHarness harness;
  const std::string id = harness.job_with_input(write_solid_pdf(dir.path() / "card.pdf", 1, 50 * kMm, 30 * kMm));
  const std::string input = harness.ok("job_get", {{"id", id}})["inputs"][0]["id"];
  const Json patch = {
      {"imposition", {{"kind", {{"type", "gang_run"}, {"lanes", {{{"input", input}, {"copies", 40}}}}}}}},
      {"gutter", {{"h", 2 * kMm}, {"v", 2 * kMm}}}};
  ASSERT_TRUE(harness.call("job_set", {{"id", id}, {"patch", {{"merge_patch_json", patch.dump()}}}}));
  const Json plan = harness.ok("plan_compute", {{"id", id}});
  EXPECT_EQ(plan["placed_pages"], 40);
  EXPECT_NEAR(plan["scale"]["min"].get<double>(), 1, 1e-9);
  EXPECT_NEAR(plan["scale"]["max"].get<double>(), 1, 1e-9);
  EXPECT_TRUE(scaled_notice(plan).is_null()) << plan["notices"];

  // Rendered, every card is 50 or 30 mm across, turned or not, and there are 40 of them.
  const fs::path out = export_stored(harness, id, dir.path() / "gang.pdf");
  const testing::Picture pic = testing::render_grey(out, dir.path(), 1, 72);
  int cards = 0;
  for (int y = 0; y < pic.h; ++y) {
    for (const auto& [from, to] : pic.runs(y)) {
      const double across = to - from;
      EXPECT_TRUE(std::abs(across - 50 * kMm) < 2 || std::abs(across - 30 * kMm) < 2) << across << " at row " << y;
      // A card's first row: the row above is blank there.
      if (y == 0 || !pic.dark_px((from + to) / 2, y - 1)) ++cards;
    }
  }
  EXPECT_EQ(cards, 40);
}

}  // namespace
}  // namespace folvane
