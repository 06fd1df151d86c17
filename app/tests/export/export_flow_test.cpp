/*
 * Drives exports through the commands a job goes through, from input_add and job_set to
 * job_export, and then examines the events sent and the PDF written. An accepted export goes on
 * after job_export has returned, so a test that starts one waits for its final event before it
 * reads the output. Refusals come back as the error of the command itself, and the tests for them
 * also check that no event was sent or that existing files kept their bytes. The PDFs are judged
 * by qpdf and the poppler tools, which must be on the path.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "commands/command_harness.hpp"
#include "folvane/export/export_registry.hpp"
#include "inputs/inputs_fixtures.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
using folv::core::Json;
using input_fixtures::ScopedEnv;
using testing::CommandHarness;

// Gives each test a temporary folder, a data home inside it and a command harness. GoogleTest
// builds a new fixture for every test, so the harness's recorded events start empty each time.
class ExportFlow : public ::testing::Test {
 protected:
  // A job holding a generated PDF of `pages` pages.
  std::string job_with_pages(std::size_t pages) {
    return harness.job_with_input(input_fixtures::write_pdf_of_pages(dir.path(), pages));
  }

  // The result tells only whether the export was accepted: the JSON text "null" if so, otherwise
  // the reason for the refusal. How the export ended arrives later as an event. The caller picks
  // the id so that it can cancel the export or find it in a payload.
  CommandResult start_export(const std::string& job, const fs::path& output, const std::string& export_id) {
    return harness.call(
        "job_export",
        {{"id", job}, {"opts", {{"output_path", output.string()}, {"flavour", "Pdf17"}}}, {"exportId", export_id}});
  }

  // The order of these members matters: the folder must exist before its path goes into
  // XDG_DATA_HOME, and the variable must be set before the harness is built. Destruction runs the
  // other way, so the harness goes while its folder and the variable are still there.
  input_fixtures::TempDir dir;
  ScopedEnv data_home{"XDG_DATA_HOME", dir.path().string()};
  CommandHarness harness;
};

TEST_F(ExportFlow, BookletJobPlansAndExportsWithOneFinalEvent) {
  const std::string job = job_with_pages(8);
  // The settings travel as a merge patch in JSON text inside the command's own JSON. Members the
  // patch does not name keep their value.
  ASSERT_TRUE(harness.call("job_set",
                           {{"id", job}, {"patch", {{"merge_patch_json", R"({"imposition":{"kind":{"type":"booklet"}},
                                                    "binding":"SaddleStitch","duplex":"LongEdge"})"}}}}));
  const Json plan = harness.ok("plan_compute", {{"id", job}});
  // A folded sheet carries four pages, two on each side, so 8 pages need 8 / 4 = 2 sheets.
  ASSERT_EQ(plan["sheet_count"], 2) << plan.dump();
  EXPECT_EQ(plan["spiral_binding_edge"], nullptr);

  const fs::path output = dir.path() / "out" / "booklet.pdf";
  fs::create_directories(output.parent_path());
  const std::string export_id = folv::core::Ulid::generate().to_string();
  ASSERT_EQ(*start_export(job, output, export_id), "null");
  ASSERT_TRUE(harness.events().wait_for_final());

  const auto events = harness.events().events();
  const auto count = [&](std::string_view name) {
    return std::ranges::count(events, name, &testing::RecordedEvent::name);
  };
  // An export ends with exactly one of three events: done, error or cancelled. Counting all three
  // catches a second ending that a look at the last event would miss.
  EXPECT_EQ(count("folv:done"), 1);
  EXPECT_EQ(count("folv:error") + count("folv:cancelled"), 0);
  EXPECT_GE(count("folv:progress"), 2);
  EXPECT_EQ(count("folv:sheet_ready"), 4);  // two sheets, front and back
  EXPECT_EQ(events.back().name, "folv:done") << events.back().payload_text;
  // The whole payload is compared, so an additional member fails the test as well. Both cover
  // members are present but null, as the patch asks for no cover.
  EXPECT_EQ(
      events.back().payload,
      (Json{{"export", export_id}, {"output_path", output.string()}, {"cover_path", nullptr}, {"spine_mm", nullptr}}));
  // qpdf exits with 0 only if it found neither errors nor warnings, so this is stricter than
  // asking whether the file can be opened.
  EXPECT_EQ(std::system(fmt::format("qpdf --check '{}' >/dev/null", output.string()).c_str()), 0);
  // The stored job keeps its own flavour and is otherwise untouched by the export.
  EXPECT_EQ(harness.ok("job_get", {{"id", job}})["color"]["flavour"], "Pdf17");
}

TEST_F(ExportFlow, AnImageInputExportsAsItsOwnJpeg) {
  const fs::path jpeg = dir.path() / "photo.jpg";
  input_fixtures::write_jpeg(jpeg, 120, 80);
  const std::string job = harness.new_job();
  ASSERT_TRUE(harness.call("input_add", {{"id", job}, {"path", jpeg.string()}}));
  const fs::path output = dir.path() / "image.pdf";
  ASSERT_EQ(*start_export(job, output, folv::core::Ulid::generate().to_string()), "null");
  ASSERT_TRUE(harness.events().wait_for_final());
  EXPECT_EQ(harness.events().events().back().name, "folv:done") << harness.events().events().back().payload_text;

  EXPECT_EQ(std::system(fmt::format("qpdf --check '{}' >/dev/null", output.string()).c_str()), 0);
  const fs::path list = dir.path() / "images.txt";
  ASSERT_EQ(std::system(fmt::format("pdfimages -list '{}' > '{}'", output.string(), list.string()).c_str()), 0);
  std::string listed = input_fixtures::read_bytes(list);
  std::string spaced;
  // pdfimages pads its columns with spaces. Runs of them shrink to one and leading ones are
  // dropped, so that "image     120    80  gray" can be found as "image 120 80 gray" whatever the
  // column widths.
  for (char c : listed) {
    if (c != ' ' || (!spaced.empty() && spaced.back() != ' ')) spaced += c;
  }
  // The columns are type, width, height, colour, components, bits per component and encoding. An
  // encoding of jpeg at the original 120 × 80 shows that the picture was embedded as JPEG data and
  // not as decoded samples.
  EXPECT_NE(spaced.find("image 120 80 gray 1 8 jpeg"), std::string::npos) << listed;
}

TEST_F(ExportFlow, AnSvgInputExportsOnBothRoads) {
  const fs::path svg = dir.path() / "drawing.svg";
  input_fixtures::write_bytes(svg, R"~(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">
<linearGradient id="g"><stop offset="0" stop-color="#0000ff"/><stop offset="1" stop-color="#00ff00"/></linearGradient>
<rect width="100" height="100" fill="#ff0000"/><rect x="100" width="100" height="50" fill="url(#g)"/>
<text x="110" y="90" font-family="Roboto" font-size="20">Hi</text></svg>)~");
  for (const std::string mode : {"VectorPreserve", "Rasterize300Dpi"}) {
    SCOPED_TRACE(mode);
    CommandHarness run;  // one export's events each
    const std::string job = run.new_job();
    ASSERT_TRUE(run.call("input_add", {{"id", job}, {"path", svg.string()}}));
    // A merge patch replaces an array as a whole, so the complete list of inputs is read back,
    // changed in one member and sent again. A patch with svg_embed alone would lose the rest of
    // the input.
    Json inputs = run.ok("job_get", {{"id", job}})["inputs"];
    inputs[0]["svg_embed"] = mode;
    ASSERT_TRUE(run.call("job_set", {{"id", job}, {"patch", {{"merge_patch_json", Json{{"inputs", inputs}}.dump()}}}}));
    const fs::path output = dir.path() / fmt::format("{}.pdf", mode);
    ASSERT_EQ(*run.call("job_export", {{"id", job},
                                       {"opts", {{"output_path", output.string()}, {"flavour", "Pdf17"}}},
                                       {"exportId", folv::core::Ulid::generate().to_string()}}),
              "null");
    ASSERT_TRUE(run.events().wait_for_final());
    EXPECT_EQ(run.events().events().back().name, "folv:done") << run.events().events().back().payload_text;
    EXPECT_EQ(std::system(fmt::format("qpdf --check '{}' >/dev/null", output.string()).c_str()), 0);
    // The vector road keeps the text in its font; the raster road carries one 625 × 313 image.
    const fs::path listing = dir.path() / "listing.txt";
    // An SVG pixel is 1/96 inch, so at 300 dpi the width of 200 gives 200 × 300 / 96 = 625
    // samples, and the height of 100 gives 312.5, rounded up to 313. Looking for the width is
    // enough to recognise the picture.
    const std::string tool = mode == "VectorPreserve" ? "pdffonts" : "pdfimages -list";
    ASSERT_EQ(std::system(fmt::format("{} '{}' > '{}'", tool, output.string(), listing.string()).c_str()), 0);
    const std::string listed = input_fixtures::read_bytes(listing);
    EXPECT_NE(listed.find(mode == "VectorPreserve" ? "Roboto" : "625"), std::string::npos) << listed;
  }
}

// A drawing the vector road cannot draw as it is goes on the raster road when it is added, and
// the plan says so with the reason; one asked for as a picture is named without one, and one
// on the vector road not at all.
TEST_F(ExportFlow, ThePlanNamesDrawingsPrintedAsPictures) {
  // The first drawing maps a 200 × 100 view box onto 200 × 150, a scale of 1 across and 1.5 down,
  // which would distort its text. The second repeats its gradient by reflection. The last two have
  // the same body, so that only the request for a picture can account for their different notices.
  const struct {
    const char* name;
    const char* body;
    bool asked;  // the job asks for the picture
    Json notices;
  } cases[] = {
      {"stretched.svg", R"~(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="150" viewBox="0 0 200 100" )~"
                        R"~(preserveAspectRatio="none"><text x="10" y="50">Stretched</text></svg>)~",
       false, Json::array({Json{{"DrawnAsRaster", {{"input", "stretched.svg"}, {"reason", "stretched_text"}}}}})},
      {"reflect.svg", R"~(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40"><linearGradient id="g" )~"
                      R"~(x2="0.2" spreadMethod="reflect"><stop stop-color="red"/><stop offset="1" stop-color="blue"/>)~"
                      R"~(</linearGradient><rect width="40" height="40" fill="url(#g)"/></svg>)~",
       false, Json::array({Json{{"DrawnAsRaster", {{"input", "reflect.svg"}, {"reason", "spread_method"}}}}})},
      {"asked.svg", R"~(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40"><text y="20">Hi</text></svg>)~",
       true, Json::array({Json{{"DrawnAsRaster", {{"input", "asked.svg"}, {"reason", nullptr}}}}})},
      {"plain.svg", R"~(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40"><text y="20">Hi</text></svg>)~",
       false, Json::array()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path svg = dir.path() / c.name;
    input_fixtures::write_bytes(svg, c.body);
    const std::string job = harness.job_with_input(svg);
    // The request comes after input_add, which has by then settled the road for the drawing. The
    // other cases leave that choice as it was made.
    if (c.asked) {
      Json inputs = harness.ok("job_get", {{"id", job}})["inputs"];
      inputs[0]["svg_embed"] = "Rasterize300Dpi";
      ASSERT_TRUE(
          harness.call("job_set", {{"id", job}, {"patch", {{"merge_patch_json", Json{{"inputs", inputs}}.dump()}}}}));
    }
    const Json notices = harness.ok("plan_compute", {{"id", job}})["notices"];
    // The plan may carry notices of other kinds, which do not matter here. Those about drawings
    // are gathered in their order and compared as a whole, so plain.svg passes only if there are
    // none.
    Json drawn = Json::array();
    for (const Json& notice : notices) {
      if (notice.contains("DrawnAsRaster")) drawn.push_back(notice);
    }
    EXPECT_EQ(drawn, c.notices);
  }
}

TEST_F(ExportFlow, AnSvgFindsItsImagesBesideTheFileItWasAddedFrom) {
  const fs::path folder = dir.path() / "art";
  fs::create_directories(folder);
  input_fixtures::write_jpeg(folder / "photo.jpg", 20, 20);
  input_fixtures::write_bytes(folder / "card.svg", R"~(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">
<image href="photo.jpg" width="100" height="100" preserveAspectRatio="none"/></svg>)~");
  input_fixtures::write_bytes(folder / "lost.svg", R"~(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">
<image href="gone.jpg" width="100" height="100"/></svg>)~");
  const std::string job = harness.new_job();
  // No gone.jpg is ever written, so the add itself must fail and not a later export.
  const auto lost = harness.call("input_add", {{"id", job}, {"path", (folder / "lost.svg").string()}});
  ASSERT_FALSE(lost);
  EXPECT_NE(lost.error().find((folder / "lost.svg").string() + ": external image \"gone.jpg\""), std::string::npos)
      << lost.error();
  // The message has to name the file as it was given to the command, not a path with ".stage" in
  // it that the user has never seen.
  EXPECT_EQ(lost.error().find(".stage"), std::string::npos) << lost.error();

  // The same job takes the good drawing after the refused one, so a failed add must leave it
  // usable.
  ASSERT_TRUE(harness.call("input_add", {{"id", job}, {"path", (folder / "card.svg").string()}}));
  const fs::path output = dir.path() / "card.pdf";
  ASSERT_EQ(*start_export(job, output, folv::core::Ulid::generate().to_string()), "null");
  ASSERT_TRUE(harness.events().wait_for_final());
  ASSERT_EQ(harness.events().events().back().name, "folv:done") << harness.events().events().back().payload_text;
  // The grey photo fills the drawing's left half, at least 75 × 75 pt (100 × 100 pixels
  // at 96 dpi) however the layout scales the drawing; without it the page is white.
  const fs::path gray = dir.path() / "card";
  // With -singlefile pdftoppm writes only one page and adds no page number to the name, which
  // makes the result card.pgm.
  ASSERT_EQ(
      std::system(fmt::format("pdftoppm -gray -r 96 -singlefile '{}' '{}'", output.string(), gray.string()).c_str()), 0);
  const std::string pgm = input_fixtures::read_bytes(dir.path() / "card.pgm");
  std::size_t header = 0;
  // A PGM file from pdftoppm begins with three lines: the format, the size and the highest value.
  // Each round steps past one line end, after which there is one byte per pixel.
  for (int lines = 0; lines < 3; ++lines) header = pgm.find('\n', header) + 1;
  const auto grey = std::count_if(pgm.begin() + static_cast<std::ptrdiff_t>(header), pgm.end(), [](char c) {
    // The cast is needed where char is signed: there a sample of 128 would read as -128 and miss
    // the range of 120 to 136.
    return std::abs(static_cast<unsigned char>(c) - 128) <= 8;
  });
  // Of the 10000 pixels the photo covers at least, 400 may differ. That is about the outermost
  // ring of a 100 × 100 square, 4 × 99 = 396 pixels, where edges blend with the surroundings.
  EXPECT_GE(grey, 100 * 100 - 400);
}

TEST_F(ExportFlow, CancelledExportLeavesNoFile) {
  // So many pages keep the export busy while the second start and the cancel below arrive. With a
  // short job it could end first, and both expectations would fail.
  const std::string job = job_with_pages(600);
  const fs::path output = dir.path() / "long.pdf";
  const std::string export_id = folv::core::Ulid::generate().to_string();
  ASSERT_EQ(*start_export(job, output, export_id), "null");
  EXPECT_EQ(start_export(job, output, export_id).error(), fmt::format("Export {} is already registered", export_id));
  // The command answers null at once; that the export really stopped is known only from the event
  // waited for next.
  EXPECT_EQ(harness.ok("job_cancel", {{"exportId", export_id}}), nullptr);
  ASSERT_TRUE(harness.events().wait_for_final());

  const auto events = harness.events().events();
  EXPECT_EQ(events.back().name, "folv:cancelled");
  // This payload names the export "export_id", while that of folv:done calls it "export".
  EXPECT_EQ(events.back().payload, (Json{{"export_id", export_id}}));
  EXPECT_EQ(std::ranges::count(events, std::string("folv:cancelled"), &testing::RecordedEvent::name), 1);
  EXPECT_FALSE(fs::exists(output));
  // The output goes directly into this folder, so a look at its top level is enough to find a
  // partial file left beside it.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
  }
}

TEST_F(ExportFlow, RefusalsBeforeTheStartSendNoEvent) {
  const std::string job = harness.new_job();
  // This one id stands for the missing job and is also the export id of every attempt, so the last
  // check can tell whether one of them left it registered.
  const std::string unknown = folv::core::Ulid::generate().to_string();
  const fs::path output = dir.path() / "x.pdf";
  EXPECT_EQ(start_export(unknown, output, unknown).error(), "Job not found: " + unknown);
  EXPECT_FALSE(start_export(job, "relative.pdf", unknown).has_value());
  // A null for prepend_signature_overview is refused while the arguments are read. Only the start
  // of the message is compared, as the rest is the parser's detail.
  EXPECT_TRUE(
      harness
          .error("job_export",
                 {{"id", job},
                  {"opts",
                   {{"output_path", output.string()}, {"flavour", "Pdf17"}, {"prepend_signature_overview", nullptr}}},
                  {"exportId", unknown}})
          .starts_with("invalid args `opts` for command `job_export`: "));

  // A required update refuses every export before the job is looked up.
  harness.state().set_required_update("2.0.1");
  EXPECT_EQ(start_export(unknown, output, unknown).error(),
            "update_required: version 2.0.1 is a required update. Install it to export.");
  // Refusals are returned by the call itself, so there is nothing to wait for before looking.
  EXPECT_TRUE(harness.events().events().empty());
  // Nothing was registered: the id is free.
  EXPECT_TRUE(harness.state().exports()->register_export(*folv::core::Ulid::parse(unknown)));
}

// The customer's file survives: an export is refused onto the path an input was added
// from and onto any file holding an input's content, before anything is written.
TEST_F(ExportFlow, RefusesToReplaceAnInputsOriginalOrACopyOfIt) {
  const fs::path original = input_fixtures::write_pdf_of_pages(dir.path(), 4);
  const std::string bytes = input_fixtures::read_bytes(original);
  const std::string job = harness.job_with_input(original);
  const fs::path copy = dir.path() / "copy" / "again.pdf";
  fs::create_directories(copy.parent_path());
  fs::copy_file(original, copy);
  const std::string name = original.filename().string();
  const std::string id = folv::core::Ulid::generate().to_string();

  EXPECT_EQ(start_export(job, original, id).error(),
            fmt::format("Output path is the file the input \"{}\" was added from and would overwrite it: {}", name,
                        original.string()));
  // The path takes a detour through "copy/..", so its text differs from the original's though it
  // leads to the same file. The refusal must see through that, yet quote the path as it was given.
  EXPECT_EQ(start_export(job, dir.path() / "copy" / ".." / original.filename(), id).error(),
            fmt::format("Output path is the file the input \"{}\" was added from and would overwrite it: {}", name,
                        (dir.path() / "copy" / ".." / original.filename()).string()));
  // This file was never added to the job; its bytes alone give it away.
  EXPECT_EQ(start_export(job, copy, id).error(),
            fmt::format("Output file has the same content as the input \"{}\" and would overwrite it: {}", name,
                        copy.string()));
  EXPECT_TRUE(harness.events().events().empty());
  EXPECT_EQ(input_fixtures::read_bytes(original), bytes);
  EXPECT_EQ(input_fixtures::read_bytes(copy), bytes);

  // Another file is replaced once chosen in the save dialog.
  std::ofstream(copy) << "an earlier export";
  // The copy now holds other text, so the rule about equal content no longer applies. What remains
  // is the rule for existing files, which this choice satisfies.
  harness.state().output_claims().chosen(copy);
  // The id from the three refused attempts is used again, which works only if none of them
  // registered it.
  ASSERT_EQ(*start_export(job, copy, id), "null");
  ASSERT_TRUE(harness.events().wait_for_final());
  EXPECT_EQ(harness.events().events().back().name, "folv:done");
  EXPECT_NE(input_fixtures::read_bytes(copy), "an earlier export");
}

// A file already there is replaced only by the job that wrote it in this run or by one
// whose operator chose it in the save dialog (which asked first); any other export onto
// it, such as a new job's with the previous job's path left in the page, is refused
// naming the file, which stays as it was.
TEST_F(ExportFlow, AnExportReplacesOnlyAFileOfItsOwnJobOrChosenForIt) {
  const fs::path output = dir.path() / "flyer.pdf";
  const std::string flyer = job_with_pages(1);
  const std::string card = job_with_pages(2);
  std::size_t finals = 0;
  // Returns the refusal's text, or the name of the last event once the export has ended. The
  // harness keeps the events of earlier exports, so the wait is for one more final event than
  // before; without the count the second export would seem finished at once. A refused start sends
  // no event and leaves the count alone.
  const auto exported = [&](const std::string& job) -> std::string {
    auto started = start_export(job, output, folv::core::Ulid::generate().to_string());
    if (!started) return started.error();
    EXPECT_TRUE(harness.events().wait_for_final(std::chrono::seconds(30), ++finals));
    return harness.events().events().back().name;
  };
  const std::string refused = fmt::format(
      "Output file exists and was not chosen for this job; choose it with Choose\u2026 to replace it: {}",
      output.string());

  ASSERT_EQ(exported(flyer), "folv:done");
  const std::string flyer_pdf = input_fixtures::read_bytes(output);
  EXPECT_EQ(exported(card), refused);
  // The bytes are compared inside EXPECT_TRUE so that a failure prints the short message and not
  // two whole PDFs.
  EXPECT_TRUE(input_fixtures::read_bytes(output) == flyer_pdf) << "the flyer was replaced";
  EXPECT_EQ(exported(flyer), "folv:done");  // its own file, written again
  // Read again because the flyer has just been rewritten; the check on the card must compare with
  // the file as it stands now.
  const std::string flyer_again = input_fixtures::read_bytes(output);

  harness.state().output_claims().chosen(output);
  EXPECT_EQ(exported(card), "folv:done");
  const std::string card_pdf = input_fixtures::read_bytes(output);
  EXPECT_TRUE(card_pdf != flyer_again) << "the card was not written";
  // The choice served that export: the file is the card job's now, the flyer's export is refused.
  EXPECT_EQ(exported(flyer), refused);
  EXPECT_TRUE(input_fixtures::read_bytes(output) == card_pdf) << "the card was replaced";

  // A file no job of this run wrote is replaced only once chosen.
  const fs::path earlier = dir.path() / "earlier.pdf";
  // The unnamed stream closes at the end of the statement, so the text is on disk before the
  // export looks at the file.
  std::ofstream(earlier) << "last week's file";
  // The card job owns flyer.pdf by now, but that gives it no right to another existing file:
  // permission belongs to a job and a path together.
  EXPECT_EQ(start_export(card, earlier, folv::core::Ulid::generate().to_string()).error(),
            fmt::format("Output file exists and was not chosen for this job; choose it with Choose\u2026 to replace "
                        "it: {}",
                        earlier.string()));
  EXPECT_EQ(input_fixtures::read_bytes(earlier), "last week's file");
}

}  // namespace
}  // namespace folvane
