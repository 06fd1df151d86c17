#include "folvane/vdp/vdp_preview_row.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "commands/command_harness.hpp"
#include "folvane/previews/cache_image.hpp"
#include "inputs/inputs_fixtures.hpp"
#include "log_capture.hpp"
#include "previews/raster_fixtures.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
namespace core = folv::core;
using core::Json;
using input_fixtures::ScopedEnv;

core::field_binding::Overlay field(std::string name, core::Rect rect, double size_pt = 12,
                                   std::array<double, 4> cmyk = {0, 0, 0, 100}) {
  return {.name = std::move(name),
          .cell_index = std::nullopt,
          .rect_pt = rect,
          .font = {.family = "Helvetica", .size_pt = size_pt, .weight = 400, .italic = false, .color_cmyk = cmyk},
          .rotation_deg = 0,
          .align = {},
          .formatter = {},
          .rotate_with_cell = false};
}

// Ink on the white page: the bounding box of the pixels that are not white.
std::optional<testing::Box> ink_box(const testing::Raster& raster) {
  std::optional<testing::Box> box;
  for (std::uint32_t y = 0; y < raster.height; ++y) {
    for (std::uint32_t x = 0; x < raster.width; ++x) {
      const unsigned char* p = raster.at(x, y);
      if (p[0] == 255 && p[1] == 255 && p[2] == 255) continue;
      if (!box) box = testing::Box{x, y, x + 1, y + 1};
      box->left = std::min(box->left, x), box->top = std::min(box->top, y);
      box->right = std::max(box->right, x + 1), box->bottom = std::max(box->bottom, y + 1);
    }
  }
  return box;
}

class VdpPreviewRow : public ::testing::Test {
 protected:
  // A job whose input is one white page of 300 × 400 pt and whose data source is a CSV
  // of ten records.
  std::string job_with_records() {
    const fs::path pdf = dir.path() / "page.pdf";
    input_fixtures::write_bytes(pdf, testing::filled_pdf(1, 300, 400, {"1 1 1"}));
    std::string csv = "name,neg\n";
    for (int i = 0; i < 10; ++i) csv += fmt::format("Record{},-5\n", i);
    input_fixtures::write_bytes(dir.path() / "records.csv", csv);
    const std::string job = harness.job_with_input(pdf);
    attach(job, (dir.path() / "records.csv").string());
    return job;
  }
  void attach(const std::string& job, const std::string& csv_path) {
    harness.ok("vdp_attach_source",
               {{"id", job},
                {"source", {{"type", "csv"}, {"stored_path", csv_path}, {"delimiter", ","}, {"has_header", true}}}});
  }
  // Changes the job's data-merge settings in the store.
  template <class F>
  void edit(const std::string& job, F change) {
    core::Job stored = *harness.state().jobs().get(*core::Ulid::parse(job));
    if (!stored.vdp) stored.vdp.emplace();
    change(*stored.vdp);
    harness.state().jobs().put(stored);
  }
  void set_fields(const std::string& job, std::vector<core::FieldBinding> fields) {
    edit(job, [&](core::VdpConfig& vdp) { vdp.fields = std::move(fields); });
  }
  CommandResult preview(const std::string& job, std::uint32_t row) {
    return harness.call("vdp_preview_row", {{"id", job}, {"row", row}});
  }
  testing::Raster picture(const std::string& job, std::uint32_t row) {
    auto reply = preview(job, row);
    EXPECT_TRUE(reply) << reply.error();
    if (!reply) return {};
    auto image = decode_image_file(core::parse_json(*reply)->at("png_path").get<std::string>());
    EXPECT_TRUE(image) << image.error();
    return image ? testing::from_rgba(*image) : testing::Raster{};
  }
  fs::path folder() const { return dir.path() / "Folvane" / "vdp_previews"; }

  input_fixtures::TempDir dir;
  ScopedEnv data_home{"XDG_DATA_HOME", dir.path().string()};
  testing::CommandHarness harness;
};

TEST_F(VdpPreviewRow, RefusesInTheOrderOfItsChecksBeforeWritingAnything) {
  const std::string other = core::Ulid::generate().to_string();
  EXPECT_EQ(preview(other, 0).error(), "Job not found: " + other);
  // No inputs is reported before the missing settings.
  EXPECT_EQ(preview(harness.new_job(), 0).error(), "No inputs attached – add a file before requesting a VDP preview.");

  const std::string job = job_with_records();
  edit(job, [](core::VdpConfig& vdp) { vdp.source.reset(); });
  EXPECT_EQ(preview(job, 0).error(), "No VDP data source attached. Pick a CSV/Excel/JSON file in the Data panel.");
  attach(job, (dir.path() / "missing.csv").string());
  EXPECT_TRUE(preview(job, 0).error().starts_with("Failed to load data source: CSV load: ")) << preview(job, 0).error();
  attach(job, (dir.path() / "records.csv").string());
  EXPECT_EQ(preview(job, 10).error(), "Row 10 is out of range (dataset has 10 rows).");
  edit(job, [](core::VdpConfig& vdp) { vdp.placeholder_syntax = core::placeholder_syntax::Custom{"[", "]", "("}; });
  EXPECT_TRUE(preview(job, 0).error().starts_with("Merge engine init failed: regex error: "))
      << preview(job, 0).error();
  edit(job, [](core::VdpConfig& vdp) { vdp.placeholder_syntax = core::placeholder_syntax::Preset{}; });

  set_fields(job, {field("name", {10, 10, 100, 20}, 12, {0, 0, 0, 120})});
  EXPECT_EQ(preview(job, 0).error(),
            "overlay text colour [0.0, 0.0, 0.0, 120.0] must be finite percent values 0..100 on all four channels");
  set_fields(job, {field("name", {10, 10, 100, 20}, 20000)});
  EXPECT_EQ(preview(job, 0).error(),
            "Overlay rasterization failed: overlay text size 20000 must be finite, positive and at most 10000 pt");
  EXPECT_FALSE(fs::exists(folder()) && !fs::is_empty(folder()));

  core::Job without = *harness.state().jobs().get(*core::Ulid::parse(job));
  without.vdp.reset();
  harness.state().jobs().put(without);
  EXPECT_EQ(preview(job, 0).error(), "No VDP configuration attached.");
}

TEST_F(VdpPreviewRow, DrawsTheRecordsTextsIntoAPngOfTheRenderedSize) {
  const std::string job = job_with_records();
  // One text at (50, 100) pt, one bound to cell 2 that the preview leaves out.
  core::field_binding::Overlay other_cell = field("name", {50, 300, 200, 20}, 30);
  other_cell.cell_index = 2;
  set_fields(job, {field("name", {50, 100, 200, 20}), other_cell});

  auto reply = preview(job, 9);
  ASSERT_TRUE(reply) << reply.error();
  const Json json = *core::parse_json(*reply);
  const fs::path png = folder() / (job + "_row9.png");
  EXPECT_EQ(json, (Json{{"png_path", png.string()}, {"width_px", 600}, {"height_px", 800}}));
  auto image = decode_image_file(png);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 600u);
  EXPECT_EQ(image->height, 800u);
  // The box's corner is the picture's top-left point (100, 200) px; the 24 px text's
  // capitals start below its ascender line.
  const auto ink = ink_box(testing::from_rgba(*image));
  ASSERT_TRUE(ink);
  EXPECT_GE(ink->left, 100u);
  EXPECT_LE(ink->left, 104u);
  EXPECT_GE(ink->top, 200u);
  EXPECT_LE(ink->top, 210u);
  EXPECT_LT(ink->bottom, 230u);         // nothing of the cell-2 field further down
  EXPECT_EQ(*preview(job, 9), *reply);  // the same file again

  // A counter shows its start value as is: the same picture as a column holding -5.
  edit(job, [](core::VdpConfig& vdp) {
    vdp.counters = {core::Counter{.name = "n", .start = -5, .step = 3, .leading_zeros = 4, .prefix = "#"}};
  });
  set_fields(job, {field("counter:n", {50, 100, 200, 20})});
  const testing::Raster counter = picture(job, 0);
  set_fields(job, {field("neg", {50, 100, 200, 20})});
  EXPECT_EQ(picture(job, 0).rgb, counter.rgb);

  // Texts running past the page's right and bottom edges are clipped there.
  set_fields(job, {field("name", {250, 300, 100, 20}, 40), field("name", {20, 390, 100, 20}, 40)});
  const auto clipped = ink_box(picture(job, 3));
  ASSERT_TRUE(clipped);
  EXPECT_EQ(clipped->right, 600u);
  EXPECT_EQ(clipped->bottom, 800u);
}

TEST_F(VdpPreviewRow, KeepsRecordValuesOutOfTheLog) {
  const std::string job = job_with_records();
  set_fields(job, {field("name", {50, 100, 200, 20})});
  folv::core::testing::LogCapture log({"folv_vdp::merge", "folv_vdp::datasource", "folvane_lib::commands",
                                       "folvane_lib", "folv_render::real_renderer"});
  ASSERT_TRUE(preview(job, 4));
  bool merged_logged = false;
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find("Record4"), std::string::npos) << line;
    merged_logged |= line.find("'name'") != std::string::npos;
  }
  EXPECT_TRUE(merged_logged);  // the merge did log, by name and length
}

}  // namespace
}  // namespace folvane
