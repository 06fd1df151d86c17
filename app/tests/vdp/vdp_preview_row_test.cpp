#include "folvane/vdp/vdp_preview_row.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "commands/command_harness.hpp"
#include "export/pipeline_fixtures.hpp"
#include "folv/render/render_access.hpp"
#include "folvane/export/plan_commands.hpp"
#include "folvane/export/run_export.hpp"
#include "folvane/previews/cache_image.hpp"
#include "folvane/previews/sheet_preview.hpp"
#include "inputs/inputs_fixtures.hpp"
#include "log_capture.hpp"
#include "previews/raster_fixtures.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
namespace core = folv::core;
using core::Json;
using input_fixtures::ScopedEnv;

constexpr double kA3Height = 420 * 72 / 25.4;

core::field_binding::Overlay field(std::string name, core::Rect rect, double size_pt = 12,
                                   std::array<double, 4> cmyk = {0, 0, 0, 100}) {
  return {.name = std::move(name),
          .cell_index = std::nullopt,
          .rect_pt = rect,
          .font = {.family = "Roboto", .size_pt = size_pt, .weight = 400, .italic = false, .color_cmyk = cmyk},
          .rotation_deg = 0,
          .align = {core::HorizontalAlign::Left, core::VerticalAlign::Bottom},
          .formatter = {},
          .rotate_with_cell = false};
}

// Ink on white within the pixel rows [top, bottom) and columns [left, right): the
// bounding box of the pixels that are not white.
std::optional<testing::Box> ink_box(const testing::Raster& raster, testing::Box within) {
  std::optional<testing::Box> box;
  for (std::uint32_t y = within.top; y < std::min(within.bottom, raster.height); ++y) {
    for (std::uint32_t x = within.left; x < std::min(within.right, raster.width); ++x) {
      const unsigned char* p = raster.at(x, y);
      if (p[0] > 200 && p[1] > 200 && p[2] > 200) continue;
      if (!box) box = testing::Box{x, y, x + 1, y + 1};
      box->left = std::min(box->left, x), box->top = std::min(box->top, y);
      box->right = std::max(box->right, x + 1), box->bottom = std::max(box->bottom, y + 1);
    }
  }
  return box;
}

// The number of pixels of two pictures of the same size that differ by more than
// `tolerance` in a channel.
std::size_t differing_pixels(const testing::Raster& a, const testing::Raster& b, int tolerance) {
  std::size_t pixels = 0;
  for (std::size_t i = 0; i < a.rgb.size(); i += 3) {
    bool differs = false;
    for (std::size_t c = 0; c < 3; ++c) {
      differs |= std::abs(static_cast<unsigned char>(a.rgb[i + c]) - static_cast<unsigned char>(b.rgb[i + c])) >
                 tolerance;
    }
    pixels += differs;
  }
  return pixels;
}

class VdpPreviewRow : public ::testing::Test {
 protected:
  VdpPreviewRow() { harness.use_printer_profiles(std::make_shared<PrinterProfilesState>(dir.path() / "app")); }

  // A job on the new job's A3 sheet, upright, whose input is `pages` light grey pages of
  // 300 × 400 pt and whose data source is a CSV of ten records.
  std::string job_with_records(std::size_t pages = 1) {
    const fs::path pdf = dir.path() / "page.pdf";
    input_fixtures::write_bytes(pdf, testing::filled_pdf(pages, 300, 400, {"0.85 0.85 0.85"}));
    std::string csv = "name,code\n";
    for (int i = 0; i < 10; ++i) csv += fmt::format("Record{},C-{}00{}\n", i, i, i);
    input_fixtures::write_bytes(dir.path() / "records.csv", csv);
    const std::string job = harness.job_with_input(pdf);
    edit_job(job, [](core::Job& j) { j.orientation = core::Orientation::Portrait; });
    attach(job, (dir.path() / "records.csv").string());
    return job;
  }
  void attach(const std::string& job, const std::string& csv_path) {
    harness.ok("vdp_attach_source",
               {{"id", job},
                {"source", {{"type", "csv"}, {"stored_path", csv_path}, {"delimiter", ","}, {"has_header", true}}}});
  }
  core::Job stored(const std::string& job) { return *harness.state().jobs().get(*core::Ulid::parse(job)); }
  // Changes the stored job.
  template <class F>
  void edit_job(const std::string& job, F change) {
    core::Job copy = stored(job);
    change(copy);
    harness.state().jobs().put(copy);
  }
  // Changes the job's data-merge settings in the store.
  template <class F>
  void edit(const std::string& job, F change) {
    edit_job(job, [&](core::Job& copy) {
      if (!copy.vdp) copy.vdp.emplace();
      change(*copy.vdp);
    });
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
  // Page `page` of the job's export at the preview's resolution.
  testing::Raster exported(const std::string& job, std::uint32_t page, folv::sheet::DuplexShift shift = {}) {
    ExportRequest request{.job = stored(job), .output_path = dir.path() / "export.pdf", .duplex_shift = shift};
    testing::RecordingSink sink;
    auto outcome = run_export(sink, core::Ulid{7, 8}, request);
    EXPECT_TRUE(outcome) << outcome.error().message();
    auto image = folv::render::render_with_renderer(request.output_path, page, kVdpPreviewDpi);
    EXPECT_TRUE(image) << folv::render::render_error_message(std::move(image.error()));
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

  // The export's own errors, naming the sheet, cell and record as an export does.
  set_fields(job, {field("name", {10, 10, 100, 20}, 12, {0, 0, 0, 120})});
  EXPECT_EQ(preview(job, 3).error(),
            "VDP overlay render failed (sheet 4, Front, cell 0, record 4, command 1, field \"name\"): overlay text "
            "colour [0.0, 0.0, 0.0, 120.0] must be finite percent values 0..100 on all four channels");
  edit_job(job, [](core::Job& j) { j.imposition.kind = core::imposition::StepRepeat{2, 1, 1}; });
  set_fields(job, {field("name", {10, 10, 100, 20})});
  EXPECT_EQ(preview(job, 0).error(),
            "VDP expansion failed: field 'name' has no cell_index; in a step-and-repeat merge every field must name "
            "its cell");
  EXPECT_FALSE(fs::exists(folder()) && !fs::is_empty(folder()));

  edit_job(job, [](core::Job& j) { j.printer_profile = core::Ulid{1, 1}; });
  EXPECT_TRUE(preview(job, 0).error().starts_with("pinned printer profile ")) << preview(job, 0).error();
  harness.use_printer_profiles(nullptr);
  EXPECT_EQ(preview(job, 0).error(), "The printer profile store is not available");

  edit_job(job, [](core::Job& j) { j.vdp.reset(); });
  EXPECT_EQ(preview(job, 0).error(), "No VDP configuration attached.");
}

// Per record and by step and repeat: text fields aligned in their boxes, one rotated,
// a barcode, a counter; the preview is the export's page of that record's sheet.
TEST_F(VdpPreviewRow, ShowsTheRecordsSheetSideAsTheExportPrintsIt) {
  const std::string job = job_with_records();
  edit(job, [](core::VdpConfig& vdp) {
    vdp.counters = {core::Counter{.name = "n", .start = -5, .step = 3, .leading_zeros = 4, .prefix = "#"}};
  });
  core::field_binding::Overlay turned = field("name", {620, 500, 40, 200}, 16, {100, 0, 0, 0});
  turned.rotation_deg = 90;
  turned.align = {core::HorizontalAlign::Center, core::VerticalAlign::Middle};
  core::field_binding::Overlay right = field("counter:n", {300, 1000, 200, 40}, 20, {0, 100, 0, 0});
  right.align = {core::HorizontalAlign::Right, core::VerticalAlign::Top};
  const auto barcode = [](std::optional<std::uint32_t> cell) {
    return core::BarcodeField{.name = "code",
                              .symbology = core::BarcodeSymbology::Code128,
                              .data_source_field = "code",
                              .cell_index = cell,
                              .rect_pt = {450, 60, 200, 60},
                              .quiet_zone_pt = 10,
                              .error_correction = std::nullopt};
  };

  // One record per sheet: record 4 is the fourth sheet.
  set_fields(job, {field("name", {50, 23, 200, 12}), turned, right});
  edit(job, [&](core::VdpConfig& vdp) { vdp.barcodes = {barcode(std::nullopt)}; });
  const testing::Raster per_record = picture(job, 3);
  ASSERT_EQ(per_record.width, 1683u);
  ASSERT_EQ(per_record.height, 2381u);
  const testing::Raster per_record_export = exported(job, 4);
  ASSERT_EQ(per_record_export.rgb.size(), per_record.rgb.size());
  EXPECT_EQ(differing_pixels(per_record, per_record_export, 16), 0u);
  // The box is measured from the sheet's lower-left corner: the text 23 pt above the
  // bottom edge, nothing of it near the top.
  const std::uint32_t bottom_row = static_cast<std::uint32_t>((kA3Height - 23) * 2);
  const auto text = ink_box(per_record, {100, bottom_row - 40, 500, bottom_row + 2});
  ASSERT_TRUE(text);
  EXPECT_GE(text->bottom, bottom_row - 3);
  EXPECT_LE(text->left, 104u);
  EXPECT_FALSE(ink_box(per_record, {100, 0, 500, 200}));
  // The rotated text runs upwards: taller than wide.
  const auto column = ink_box(per_record, {1200, 2 * 1191 - 2 * 700, 1400, 2 * 1191 - 2 * 500});
  ASSERT_TRUE(column);
  EXPECT_GT(column->bottom - column->top, 3 * (column->right - column->left));

  // Two cells on the sheet, each record in a cell of its own: record 5 is the second
  // cell of the third sheet.
  edit_job(job, [](core::Job& j) { j.imposition.kind = core::imposition::StepRepeat{2, 1, 1}; });
  for (auto& binding : {&turned, &right}) binding->cell_index = 1;
  core::field_binding::Overlay first_cell = field("name", {50, 23, 200, 12});
  first_cell.cell_index = 0;
  set_fields(job, {first_cell, turned, right});
  edit(job, [&](core::VdpConfig& vdp) { vdp.barcodes = {barcode(1)}; });
  const testing::Raster repeated = picture(job, 5);
  const testing::Raster repeated_export = exported(job, 3);
  ASSERT_EQ(repeated_export.rgb.size(), repeated.rgb.size());
  EXPECT_EQ(differing_pixels(repeated, repeated_export, 16), 0u);
  EXPECT_TRUE(ink_box(repeated, {1200, 2 * 1191 - 2 * 700, 1400, 2 * 1191 - 2 * 500}));  // the cell's own fields

  // Only the preview's own picture stays in the folder, and the same request writes the
  // same file again.
  auto reply = preview(job, 5);
  ASSERT_TRUE(reply) << reply.error();
  const fs::path png = folder() / (job + "_row5.png");
  EXPECT_EQ(*core::parse_json(*reply), (Json{{"png_path", png.string()}, {"width_px", 1683}, {"height_px", 2381}}));
  EXPECT_EQ(testing::folder_names(folder()), (std::vector<std::string>{job + "_row3.png", job + "_row5.png"}));
}

// A double-sided job whose front cell is hidden: the record prints on the back alone,
// which the preview shows moved by the printer profile's duplex shift as exported.
TEST_F(VdpPreviewRow, ShowsTheBackWhereOnlyTheBackCarriesTheRecord) {
  const std::string job = job_with_records(2);
  edit_job(job, [](core::Job& j) {
    j.imposition.kind = core::imposition::NUp{1, 1};
    j.duplex = core::Duplex::LongEdge;
    j.master_front.cells = {core::CellDef{.hidden = true}};
    j.back_is_derived = false;
    j.master_back = core::Master{};
  });
  set_fields(job, {field("name", {300, 300, 200, 20}, 24)});
  const std::string printer = core::Ulid::generate().to_string();
  harness.ok("printer_profile_save", {{"profile",
                                       {{"id", printer},
                                        {"name", "Press"},
                                        {"duplex_shift_x_pt", 30.0},
                                        {"duplex_shift_y_pt", 0.0}}}});
  harness.ok("printer_profile_set_default", {{"id", printer}});

  // Record 3 is the third sheet: its back is the export's sixth page.
  const testing::Raster back = picture(job, 2);
  EXPECT_EQ(differing_pixels(back, exported(job, 6, {30, 0}), 16), 0u);
  EXPECT_GT(differing_pixels(back, exported(job, 6), 16), 0u);
  EXPECT_TRUE(ink_box(back, {0, 0, back.width, back.height}));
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

// A data source whose view recurses without end: each command that reads it stops the
// query once its cancellation turns true and answers "cancelled" within a second, not
// at the query's limit of 30 s.
TEST_F(VdpPreviewRow, ACancelStopsAnEndlessQueryOfEveryCommandWithinASecond) {
  using namespace std::chrono_literals;
  const std::string job = job_with_records();
  const fs::path database = dir.path() / "endless.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db,
                         "CREATE VIEW endless AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
                         "SELECT x AS name, 'C-1' AS code FROM n WHERE x < 0",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  edit(job, [&](core::VdpConfig& vdp) {
    vdp.source = core::vdp_source::Sqlite{database.string(), "SELECT * FROM endless"};
  });
  const VdpPreviewJob request{stored(job), {}};

  using Command = std::function<CommandResult(const std::function<bool()>&)>;
  const std::pair<std::string_view, Command> commands[] = {
      {"vdp_preview_row", [&](const auto& cancelled) { return vdp_preview_row_task(request, 0, cancelled); }},
      {"preview_render",
       [&](const auto& cancelled) -> CommandResult {
         auto planned = plan_for_preview_task(request.job, 1, PreviewSide::Front, cancelled);
         if (!planned) return std::unexpected(std::move(planned.error()));
         return "planned";
       }},
      {"plan_compute", [&](const auto& cancelled) { return plan_compute(harness.state(), request.job.id, cancelled); }},
  };
  for (const auto& [name, run] : commands) {
    SCOPED_TRACE(name);
    const auto cancel_at = std::chrono::steady_clock::now() + 300ms;
    const CommandResult reply = run([&] { return std::chrono::steady_clock::now() >= cancel_at; });
    EXPECT_LT(std::chrono::steady_clock::now() - cancel_at, 1s);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), "cancelled");
  }
}

}  // namespace
}  // namespace folvane
