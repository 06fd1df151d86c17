#include <gtest/gtest.h>
#include "folvane/export/export_registry.hpp"

#include "folvane/export/export_registry.hpp"
#include <cstdlib>
#include "folvane/export/export_registry.hpp"
#include <fstream>
#include "folvane/export/export_registry.hpp"

#include "commands/command_harness.hpp"
#include "folvane/export/export_registry.hpp"
#include "inputs/inputs_fixtures.hpp"

#include "folvane/export/export_registry.hpp"
namespace folvane {
#include "folvane/export/export_registry.hpp"
namespace {
#include "folvane/export/export_registry.hpp"

#include "folvane/export/export_registry.hpp"
namespace fs = std::filesystem;
#include "folvane/export/export_registry.hpp"
using folv::core::Json;
#include "folvane/export/export_registry.hpp"
using input_fixtures::ScopedEnv;
#include "folvane/export/export_registry.hpp"
using testing::CommandHarness;
#include "folvane/export/export_registry.hpp"

#include "folvane/export/export_registry.hpp"
class ExportFlow : public ::testing::Test {
#include "folvane/export/export_registry.hpp"
 protected:
#include "folvane/export/export_registry.hpp"
  // A job holding a generated PDF of `pages` pages.
#include "folvane/export/export_registry.hpp"
  std::string job_with_pages(std::size_t pages) {
#include "folvane/export/export_registry.hpp"
    return harness.job_with_input(input_fixtures::write_pdf_of_pages(dir.path(), pages));
#include "folvane/export/export_registry.hpp"
  }
#include "folvane/export/export_registry.hpp"

#include "folvane/export/export_registry.hpp"
  CommandResult start_export(const std::string& job, const fs::path& output, const std::string& export_id) {
#include "folvane/export/export_registry.hpp"
    return harness.call(
#include "folvane/export/export_registry.hpp"
        "job_export",
#include "folvane/export/export_registry.hpp"
        {{"id", job}, {"opts", {{"output_path", output.string()}, {"flavour", "Pdf17"}}}, {"exportId", export_id}});
#include "folvane/export/export_registry.hpp"
  }
#include "folvane/export/export_registry.hpp"

#include "folvane/export/export_registry.hpp"
  input_fixtures::TempDir dir;
#include "folvane/export/export_registry.hpp"
  ScopedEnv data_home{"XDG_DATA_HOME", dir.path().string()};
#include "folvane/export/export_registry.hpp"
  CommandHarness harness;
#include "folvane/export/export_registry.hpp"
};
#include "folvane/export/export_registry.hpp"

#include "folvane/export/export_registry.hpp"
TEST_F(ExportFlow, BookletJobPlansAndExportsWithOneFinalEvent) {
#include "folvane/export/export_registry.hpp"
  const std::string job = job_with_pages(8);
#include "folvane/export/export_registry.hpp"
  ASSERT_TRUE(harness.call("job_set",
#include "folvane/export/export_registry.hpp"
                           {{"id", job}, {"patch", {{"merge_patch_json", R"({"imposition":{"kind":{"type":"booklet"}},
#include "folvane/export/export_registry.hpp"
                                                    "binding":"SaddleStitch","duplex":"LongEdge"})"}}}}));
#include "folvane/export/export_registry.hpp"
  const Json plan = harness.ok("plan_compute", {{"id", job}});
#include "folvane/export/export_registry.hpp"
  ASSERT_EQ(plan["sheet_count"], 2) << plan.dump();
#include "folvane/export/export_registry.hpp"
  EXPECT_EQ(plan["spiral_binding_edge"], nullptr);
#include "folvane/export/export_registry.hpp"

#include "folvane/export/export_registry.hpp"
  const fs::path output = dir.path() / "out" / "booklet.pdf";
#include "folvane/export/export_registry.hpp"
  fs::create_directories(output.parent_path());
#include "folvane/export/export_registry.hpp"
  const std::string export_id = folv::core::Ulid::generate().to_string();
#include "folvane/export/export_registry.hpp"
  ASSERT_EQ(*start_export(job, output, export_id), "null");
#include "folvane/export/export_registry.hpp"
  ASSERT_TRUE(harness.events().wait_for_final());
#include "folvane/export/export_registry.hpp"

#include "folvane/export/export_registry.hpp"
  const auto events = harness.events().events();
#include "folvane/export/export_registry.hpp"
  const auto count = [&](std::string_view name) {
#include "folvane/export/export_registry.hpp"
    return std::ranges::count(events, name, &testing::RecordedEvent::name);
#include "folvane/export/export_registry.hpp"
  };
#include "folvane/export/export_registry.hpp"
  EXPECT_EQ(count("folv:done"), 1);
#include "folvane/export/export_registry.hpp"
  EXPECT_EQ(count("folv:error") + count("folv:cancelled"), 0);
#include "folvane/export/export_registry.hpp"
  EXPECT_GE(count("folv:progress"), 2);
#include "folvane/export/export_registry.hpp"
  EXPECT_EQ(count("folv:sheet_ready"), 4);  // two sheets, front and back
#include "folvane/export/export_registry.hpp"
  EXPECT_EQ(events.back().name, "folv:done") << events.back().payload_text;
#include "folvane/export/export_registry.hpp"
  EXPECT_EQ(
#include "folvane/export/export_registry.hpp"
      events.back().payload,
#include "folvane/export/export_registry.hpp"
      (Json{{"export", export_id}, {"output_path", output.string()}, {"cover_path", nullptr}, {"spine_mm", nullptr}}));
#include "folvane/export/export_registry.hpp"
  EXPECT_EQ(std::system(fmt::format("qpdf --check '{}' >/dev/null", output.string()).c_str()), 0);
#include "folvane/export/export_registry.hpp"
  // The stored job keeps its own flavour and is otherwise untouched by the export.
#include "folvane/export/export_registry.hpp"
  EXPECT_EQ(harness.ok("job_get", {{"id", job}})["color"]["flavour"], "Pdf17");
#include "folvane/export/export_registry.hpp"
}
#include "folvane/export/export_registry.hpp"

#include "folvane/export/export_registry.hpp"
TEST_F(ExportFlow, AnImageInputExportsAsItsOwnJpeg) {
#include "folvane/export/export_registry.hpp"
  const fs::path jpeg = dir.path() / "photo.jpg";
#include "folvane/export/export_registry.hpp"
  input_fixtures::write_jpeg(jpeg, 120, 80);
#include "folvane/export/export_registry.hpp"
  const std::string job = harness.new_job();
#include "folvane/export/export_registry.hpp"
  ASSERT_TRUE(harness.call("input_add", {{"id", job}, {"path", jpeg.string()}}));
#include "folvane/export/export_registry.hpp"
  const fs::path output = dir.path() / "image.pdf";
#include "folvane/export/export_registry.hpp"
  ASSERT_EQ(*start_export(job, output, folv::core::Ulid::generate().to_string()), "null");
#include "folvane/export/export_registry.hpp"
  ASSERT_TRUE(harness.events().wait_for_final());
#include "folvane/export/export_registry.hpp"
  EXPECT_EQ(harness.events().events().back().name, "folv:done") << harness.events().events().back().payload_text;
#include "folvane/export/export_registry.hpp"

#include "folvane/export/export_registry.hpp"
  EXPECT_EQ(std::system(fmt::format("qpdf --check '{}' >/dev/null", output.string()).c_str()), 0);
#include "folvane/export/export_registry.hpp"
  const fs::path list = dir.path() / "images.txt";
#include "folvane/export/export_registry.hpp"
  ASSERT_EQ(std::system(fmt::format("pdfimages -list '{}' > '{}'", output.string(), list.string()).c_str()), 0);
#include "folvane/export/export_registry.hpp"
  std::string listed = input_fixtures::read_bytes(list);
#include "folvane/export/export_registry.hpp"
  std::string spaced;
#include "folvane/export/export_registry.hpp"
  for (char c : listed) {
#include "folvane/export/export_registry.hpp"
    if (c != ' ' || (!spaced.empty() && spaced.back() != ' ')) spaced += c;
#include "folvane/export/export_registry.hpp"
  }
#include "folvane/export/export_registry.hpp"
  EXPECT_NE(spaced.find("image 120 80 gray 1 8 jpeg"), std::string::npos) << listed;
#include "folvane/export/export_registry.hpp"
}
#include "folvane/export/export_registry.hpp"

#include "folvane/export/export_registry.hpp"
TEST_F(ExportFlow, AnSvgInputExportsOnBothRoads) {
#include "folvane/export/export_registry.hpp"
  const fs::path svg = dir.path() / "drawing.svg";
#include "folvane/export/export_registry.hpp"
  input_fixtures::write_bytes(svg, R"~(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">
#include "folvane/export/export_registry.hpp"
<linearGradient id="g"><stop offset="0" stop-color="#0000ff"/><stop offset="1" stop-color="#00ff00"/></linearGradient>
#include "folvane/export/export_registry.hpp"
<rect width="100" height="100" fill="#ff0000"/><rect x="100" width="100" height="50" fill="url(#g)"/>
#include "folvane/export/export_registry.hpp"
<text x="110" y="90" font-family="Roboto" font-size="20">Hi</text></svg>)~");
#include "folvane/export/export_registry.hpp"
  for (const std::string mode : {"VectorPreserve", "Rasterize300Dpi"}) {
#include "folvane/export/export_registry.hpp"
    SCOPED_TRACE(mode);
#include "folvane/export/export_registry.hpp"
    CommandHarness run;  // one export's events each
#include "folvane/export/export_registry.hpp"
    const std::string job = run.new_job();
#include "folvane/export/export_registry.hpp"
    ASSERT_TRUE(run.call("input_add", {{"id", job}, {"path", svg.string()}}));
#include "folvane/export/export_registry.hpp"
    Json inputs = run.ok("job_get", {{"id", job}})["inputs"];
#include "folvane/export/export_registry.hpp"
    inputs[0]["svg_embed"] = mode;
#include "folvane/export/export_registry.hpp"
    ASSERT_TRUE(run.call("job_set", {{"id", job}, {"patch", {{"merge_patch_json", Json{{"inputs", inputs}}.dump()}}}}));
#include "folvane/export/export_registry.hpp"
    const fs::path output = dir.path() / fmt::format("{}.pdf", mode);
#include "folvane/export/export_registry.hpp"
    ASSERT_EQ(*run.call("job_export", {{"id", job},
#include "folvane/export/export_registry.hpp"
                                       {"opts", {{"output_path", output.string()}, {"flavour", "Pdf17"}}},
#include "folvane/export/export_registry.hpp"
                                       {"exportId", folv::core::Ulid::generate().to_string()}}),
#include "folvane/export/export_registry.hpp"
              "null");
#include "folvane/export/export_registry.hpp"
    ASSERT_TRUE(run.events().wait_for_final());
#include "folvane/export/export_registry.hpp"
    EXPECT_EQ(run.events().events().back().name, "folv:done") << run.events().events().back().payload_text;
#include "folvane/export/export_registry.hpp"
    EXPECT_EQ(std::system(fmt::format("qpdf --check '{}' >/dev/null", output.string()).c_str()), 0);
#include "folvane/export/export_registry.hpp"
    // The vector road keeps the text in its font; the raster road carries one 625 × 313 image.
#include "folvane/export/export_registry.hpp"
    const fs::path listing = dir.path() / "listing.txt";
#include "folvane/export/export_registry.hpp"
    const std::string tool = mode == "VectorPreserve" ? "pdffonts" : "pdfimages -list";
#include "folvane/export/export_registry.hpp"
    ASSERT_EQ(std::system(fmt::format("{} '{}' > '{}'", tool, output.string(), listing.string()).c_str()), 0);
#include "folvane/export/export_registry.hpp"
    const std::string listed = input_fixtures::read_bytes(listing);
#include "folvane/export/export_registry.hpp"
    EXPECT_NE(listed.find(mode == "VectorPreserve" ? "Roboto" : "625"), std::string::npos) << listed;
#include "folvane/export/export_registry.hpp"
  }
#include "folvane/export/export_registry.hpp"
}
#include "folvane/export/export_registry.hpp"

#include "folvane/export/export_registry.hpp"
TEST_F(ExportFlow, AnSvgFindsItsImagesBesideTheFileItWasAddedFrom) {
#include "folvane/export/export_registry.hpp"
  const fs::path folder = dir.path() / "art";
#include "folvane/export/export_registry.hpp"
  fs::create_directories(folder);
#include "folvane/export/export_registry.hpp"
  input_fixtures::write_jpeg(folder / "photo.jpg", 20, 20);
#include "folvane/export/export_registry.hpp"
  input_fixtures::write_bytes(folder / "card.svg", R"~(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">
#include "folvane/export/export_registry.hpp"
<image href="photo.jpg" width="100" height="100" preserveAspectRatio="none"/></svg>)~");
#include "folvane/export/export_registry.hpp"
  input_fixtures::write_bytes(folder / "lost.svg", R"~(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">
#include "folvane/export/export_registry.hpp"
<image href="gone.jpg" width="100" height="100"/></svg>)~");
#include "folvane/export/export_registry.hpp"
  const std::string job = harness.new_job();
#include "folvane/export/export_registry.hpp"
  const auto lost = harness.call("input_add", {{"id", job}, {"path", (folder / "lost.svg").string()}});
#include "folvane/export/export_registry.hpp"
  ASSERT_FALSE(lost);
#include "folvane/export/export_registry.hpp"
  EXPECT_NE(lost.error().find((folder / "lost.svg").string() + ": external image \"gone.jpg\""), std::string::npos)
#include "folvane/export/export_registry.hpp"
      << lost.error();
#include "folvane/export/export_registry.hpp"
  EXPECT_EQ(lost.error().find(".stage"), std::string::npos) << lost.error();
#include "folvane/export/export_registry.hpp"

#include "folvane/export/export_registry.hpp"
  ASSERT_TRUE(harness.call("input_add", {{"id", job}, {"path", (folder / "card.svg").string()}}));
#include "folvane/export/export_registry.hpp"
  const fs::path output = dir.path() / "card.pdf";
#include "folvane/export/export_registry.hpp"
  ASSERT_EQ(*start_export(job, output, folv::core::Ulid::generate().to_string()), "null");
#include "folvane/export/export_registry.hpp"
  ASSERT_TRUE(harness.events().wait_for_final());
#include "folvane/export/export_registry.hpp"
  ASSERT_EQ(harness.events().events().back().name, "folv:done") << harness.events().events().back().payload_text;
#include "folvane/export/export_registry.hpp"
  // The grey photo fills the drawing's left half, at least 75 × 75 pt (100 × 100 pixels
#include "folvane/export/export_registry.hpp"
  // at 96 dpi) however the layout scales the drawing; without it the page is white.
#include "folvane/export/export_registry.hpp"
  const fs::path gray = dir.path() / "card";
#include "folvane/export/export_registry.hpp"
  ASSERT_EQ(
#include "folvane/export/export_registry.hpp"
      std::system(fmt::format("pdftoppm -gray -r 96 -singlefile '{}' '{}'", output.string(), gray.string()).c_str()), 0);
#include "folvane/export/export_registry.hpp"
  const std::string pgm = input_fixtures::read_bytes(dir.path() / "card.pgm");
#include "folvane/export/export_registry.hpp"
  std::size_t header = 0;
#include "folvane/export/export_registry.hpp"
  for (int lines = 0; lines < 3; ++lines) header = pgm.find('\n', header) + 1;
#include "folvane/export/export_registry.hpp"
  const auto grey = std::count_if(pgm.begin() + static_cast<std::ptrdiff_t>(header), pgm.end(), [](char c) {
#include "folvane/export/export_registry.hpp"
    return std::abs(static_cast<unsigned char>(c) - 128) <= 8;
#include "folvane/export/export_registry.hpp"
  });
#include "folvane/export/export_registry.hpp"
  EXPECT_GE(grey, 100 * 100 - 400);
#include "folvane/export/export_registry.hpp"
}
#include "folvane/export/export_registry.hpp"

#include "folvane/export/export_registry.hpp"
TEST_F(ExportFlow, CancelledExportLeavesNoFile) {
#include "folvane/export/export_registry.hpp"
  const std::string job = job_with_pages(600);
#include "folvane/export/export_registry.hpp"
  const fs::path output = dir.path() / "long.pdf";
#include "folvane/export/export_registry.hpp"
  const std::string export_id = folv::core::Ulid::generate().to_string();
#include "folvane/export/export_registry.hpp"
  ASSERT_EQ(*start_export(job, output, export_id), "null");
#include "folvane/export/export_registry.hpp"
  EXPECT_EQ(start_export(job, output, export_id).error(), fmt::format("Export {} is already registered", export_id));
#include "folvane/export/export_registry.hpp"
  EXPECT_EQ(harness.ok("job_cancel", {{"exportId", export_id}}), nullptr);
#include "folvane/export/export_registry.hpp"
  ASSERT_TRUE(harness.events().wait_for_final());
#include "folvane/export/export_registry.hpp"

#include "folvane/export/export_registry.hpp"
  const auto events = harness.events().events();
#include "folvane/export/export_registry.hpp"
  EXPECT_EQ(events.back().name, "folv:cancelled");
#include "folvane/export/export_registry.hpp"
  EXPECT_EQ(events.back().payload, (Json{{"export_id", export_id}}));
#include "folvane/export/export_registry.hpp"
  EXPECT_EQ(std::ranges::count(events, std::string("folv:cancelled"), &testing::RecordedEvent::name), 1);
#include "folvane/export/export_registry.hpp"
  EXPECT_FALSE(fs::exists(output));
#include "folvane/export/export_registry.hpp"
  for (const auto& entry : fs::directory_iterator(dir.path())) {
#include "folvane/export/export_registry.hpp"
    EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
#include "folvane/export/export_registry.hpp"
  }
#include "folvane/export/export_registry.hpp"
}
#include "folvane/export/export_registry.hpp"

#include "folvane/export/export_registry.hpp"
TEST_F(ExportFlow, RefusalsBeforeTheStartSendNoEvent) {
#include "folvane/export/export_registry.hpp"
  const std::string job = harness.new_job();
#include "folvane/export/export_registry.hpp"
  const std::string unknown = folv::core::Ulid::generate().to_string();
#include "folvane/export/export_registry.hpp"
  const fs::path output = dir.path() / "x.pdf";
#include "folvane/export/export_registry.hpp"
  EXPECT_EQ(start_export(unknown, output, unknown).error(), "Job not found: " + unknown);
#include "folvane/export/export_registry.hpp"
  EXPECT_FALSE(start_export(job, "relative.pdf", unknown).has_value());
#include "folvane/export/export_registry.hpp"
  EXPECT_TRUE(
#include "folvane/export/export_registry.hpp"
      harness
#include "folvane/export/export_registry.hpp"
          .error("job_export",
#include "folvane/export/export_registry.hpp"
                 {{"id", job},
#include "folvane/export/export_registry.hpp"
                  {"opts",
#include "folvane/export/export_registry.hpp"
                   {{"output_path", output.string()}, {"flavour", "Pdf17"}, {"prepend_signature_overview", nullptr}}},
#include "folvane/export/export_registry.hpp"
                  {"exportId", unknown}})
#include "folvane/export/export_registry.hpp"
          .starts_with("invalid args `opts` for command `job_export`: "));
#include "folvane/export/export_registry.hpp"

#include "folvane/export/export_registry.hpp"
  // A required update refuses every export before the job is looked up.
#include "folvane/export/export_registry.hpp"
  harness.state().set_required_update("2.0.1");
#include "folvane/export/export_registry.hpp"
  EXPECT_EQ(start_export(unknown, output, unknown).error(),
#include "folvane/export/export_registry.hpp"
            "update_required: version 2.0.1 is a required update. Install it to export.");
#include "folvane/export/export_registry.hpp"
  EXPECT_TRUE(harness.events().events().empty());
#include "folvane/export/export_registry.hpp"
  // Nothing was registered: the id is free.
#include "folvane/export/export_registry.hpp"
  EXPECT_TRUE(harness.state().exports()->register_export(*folv::core::Ulid::parse(unknown)));
#include "folvane/export/export_registry.hpp"
}
#include "folvane/export/export_registry.hpp"

#include "folvane/export/export_registry.hpp"
// The customer's file survives: an export is refused onto the path an input was added
#include "folvane/export/export_registry.hpp"
// from and onto any file holding an input's content, before anything is written.
#include "folvane/export/export_registry.hpp"
TEST_F(ExportFlow, RefusesToReplaceAnInputsOriginalOrACopyOfIt) {
#include "folvane/export/export_registry.hpp"
  const fs::path original = input_fixtures::write_pdf_of_pages(dir.path(), 4);
#include "folvane/export/export_registry.hpp"
  const std::string bytes = input_fixtures::read_bytes(original);
#include "folvane/export/export_registry.hpp"
  const std::string job = harness.job_with_input(original);
#include "folvane/export/export_registry.hpp"
  const fs::path copy = dir.path() / "copy" / "again.pdf";
#include "folvane/export/export_registry.hpp"
  fs::create_directories(copy.parent_path());
#include "folvane/export/export_registry.hpp"
  fs::copy_file(original, copy);
#include "folvane/export/export_registry.hpp"
  const std::string name = original.filename().string();
#include "folvane/export/export_registry.hpp"
  const std::string id = folv::core::Ulid::generate().to_string();
#include "folvane/export/export_registry.hpp"

#include "folvane/export/export_registry.hpp"
  EXPECT_EQ(start_export(job, original, id).error(),
#include "folvane/export/export_registry.hpp"
            fmt::format("Output path is the file the input \"{}\" was added from and would overwrite it: {}", name,
#include "folvane/export/export_registry.hpp"
                        original.string()));
#include "folvane/export/export_registry.hpp"
  EXPECT_EQ(start_export(job, dir.path() / "copy" / ".." / original.filename(), id).error(),
#include "folvane/export/export_registry.hpp"
            fmt::format("Output path is the file the input \"{}\" was added from and would overwrite it: {}", name,
#include "folvane/export/export_registry.hpp"
                        (dir.path() / "copy" / ".." / original.filename()).string()));
#include "folvane/export/export_registry.hpp"
  EXPECT_EQ(start_export(job, copy, id).error(),
#include "folvane/export/export_registry.hpp"
            fmt::format("Output file has the same content as the input \"{}\" and would overwrite it: {}", name,
#include "folvane/export/export_registry.hpp"
                        copy.string()));
#include "folvane/export/export_registry.hpp"
  EXPECT_TRUE(harness.events().events().empty());
#include "folvane/export/export_registry.hpp"
  EXPECT_EQ(input_fixtures::read_bytes(original), bytes);
#include "folvane/export/export_registry.hpp"
  EXPECT_EQ(input_fixtures::read_bytes(copy), bytes);
#include "folvane/export/export_registry.hpp"

#include "folvane/export/export_registry.hpp"
  // Another file is replaced as before.
#include "folvane/export/export_registry.hpp"
  std::ofstream(copy) << "an earlier export";
#include "folvane/export/export_registry.hpp"
  ASSERT_EQ(*start_export(job, copy, id), "null");
#include "folvane/export/export_registry.hpp"
  ASSERT_TRUE(harness.events().wait_for_final());
#include "folvane/export/export_registry.hpp"
  EXPECT_EQ(harness.events().events().back().name, "folv:done");
#include "folvane/export/export_registry.hpp"
  EXPECT_NE(input_fixtures::read_bytes(copy), "an earlier export");
#include "folvane/export/export_registry.hpp"
}
#include "folvane/export/export_registry.hpp"

#include "folvane/export/export_registry.hpp"
}  // namespace
#include "folvane/export/export_registry.hpp"
}  // namespace folvane
#include "folvane/export/export_registry.hpp"
