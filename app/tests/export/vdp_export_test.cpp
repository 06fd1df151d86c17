/*
 * Merges CSV records into an imposed job and checks the result at two levels: the plan that
 * build_plan and summarize_plan return, and the PDF that run_export writes, read back with
 * command-line tools. The fixture holds a working three-record job, and each test changes that job
 * or rewrites its CSV file before planning. Since the job stores just the path of the CSV, a
 * rewritten file takes effect at the next plan. Errors are compared by their text, which names the
 * record, the field and, for drawing errors, the sheet.
 */
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "export/pipeline_fixtures.hpp"
#include "fixtures.hpp"
#include "folv/core/record.hpp"
#include "folvane/export/plan_stage.hpp"
#include "folvane/export/run_export.hpp"
#include "temp_dir.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
namespace core = folv::core;
using folv::pdf::testing::quote;
using folv::pdf::testing::run_tool;
using ::testing::HasSubstr;

const core::Ulid kVdpExport{0x0123, 0x4567};

// Makes a 12 pt text field whose name selects what it shows, such as "col0" for the first CSV
// column. The colour is in percent, so the default is full black on the K channel alone. No cell
// index is set here.
core::field_binding::Overlay field(std::string name, core::Rect box, std::array<double, 4> cmyk = {0, 0, 0, 100}) {
  core::field_binding::Overlay o;
  o.name = std::move(name);
  o.rect_pt = box;
  o.font = {"Roboto", 12, 400, false, cmyk};
  o.align = {core::HorizontalAlign::Left, core::VerticalAlign::Bottom};
  return o;
}

// A one-up duplex job over `pages` pages merging a headerless CSV: each page shows the
// record's name and its code as a Code 128 barcode.
struct VdpExport : ::testing::Test {
  VdpExport() {
    input = testing::write_input_pdf(dir.path() / "in.pdf", 4);
    csv = dir.path() / "people.csv";
    input_fixtures::write_bytes(csv, "Ada,A-1001\nBob,B-2002\nCyd,C-3003\n");
    job = testing::nup_job(input, 4, 1, 1);
    job.duplex = core::Duplex::LongEdge;
    core::VdpConfig vdp;
    // The last argument says that the file has no header row. Its first line is therefore a
    // record, and the columns are addressed by position as col0 and col1.
    vdp.source = core::vdp_source::Csv{csv.string(), U',', false};
    vdp.fields = {field("col0", {8, 78, 84, 16})};
    // The barcode box reaches up to 8 + 60 = 68 pt and the text box starts at 78 pt, so the name
    // never runs into the bars. Without a cell index the barcode is not tied to one cell and shows
    // on every page.
    vdp.barcodes = {core::BarcodeField{.name = "code",
                                       .symbology = core::BarcodeSymbology::Code128,
                                       .data_source_field = "col1",
                                       .cell_index = std::nullopt,
                                       .rect_pt = {8, 8, 84, 60},
                                       .quiet_zone_pt = 0,
                                       .error_correction = std::nullopt}};
    job.vdp = std::move(vdp);
  }

  // Plans the current job and turns the result into one string, either "ok" or the code and
  // message of the error. It reads the fixture's own job, so a case has to put its changes there
  // first.
  std::string failure() {
    auto planned = build_plan(job);
    if (planned) return "ok";
    return std::string(code_text(planned.error().code())) + ": " + planned.error().message();
  }

  // Declared first, so it exists before the constructor writes into it and is destroyed after the
  // other members.
  testing::TempDir dir;
  fs::path input;
  fs::path csv;
  core::Job job;
};

TEST_F(VdpExport, WritesOneSetOfSheetsPerRecord) {
  ExportRequest request{.job = job, .output_path = dir.path() / "merged.pdf"};
  testing::RecordingSink sink;
  auto outcome = run_export(sink, kVdpExport, request);
  ASSERT_TRUE(outcome) << outcome.error().message();
  const std::string pdf = quote(request.output_path);

  // Four input pages, one on each side, fill two duplex sheets, which is four PDF pages a record.
  // Three records make 12.
  EXPECT_THAT(run_tool("pdfinfo " + pdf).output, ::testing::ContainsRegex("Pages: +12\n"));
  auto checked = run_tool("qpdf --check " + pdf);
  EXPECT_EQ(checked.status, 0) << checked.output;
  EXPECT_THAT(run_tool("pdffonts " + pdf).output, ::testing::ContainsRegex("Roboto.*CID TrueType.*yes"));

  const std::string names[] = {"Ada", "Bob", "Cyd"};
  const std::string codes[] = {"A-1001", "B-2002", "C-3003"};
  for (int page = 1; page <= 12; ++page) {
    SCOPED_TRACE(page);
    // Pages 1 to 4 give 0 for Ada, pages 5 to 8 give 1 for Bob and pages 9 to 12 give 2 for Cyd.
    const int record = (page - 1) / 4;  // two duplex sheets a record
    const std::string range = fmt::format(" -f {0} -l {0} ", page);
    const std::string text = run_tool("pdftotext" + range + pdf + " -").output;
    EXPECT_THAT(text, HasSubstr(names[record]));
    // Finding the right name is not enough: a page that drew the fields of several records would
    // pass that check too.
    for (int other = 0; other < 3; ++other) {
      if (other != record) {
        EXPECT_THAT(text, ::testing::Not(HasSubstr(names[other])));
      }
    }
    // The path has no extension because pdftoppm adds ".png" itself; the reader below has to add
    // it by hand.
    const fs::path png = dir.path() / fmt::format("page{}", page);
    ASSERT_EQ(run_tool("pdftoppm -r 150 -png -singlefile" + range + pdf + " " + quote(png)).status, 0);
    // With --raw zbarimg prints the bare data without the name of the symbology, and its error
    // stream is dropped, so the output is exactly the code and a newline.
    const auto decoded = run_tool("{ zbarimg -q --raw " + quote(png.string() + ".png") + " 2>/dev/null; }");
    EXPECT_EQ(decoded.output, codes[record] + "\n");
  }
}

// Every symbology on one 400 x 500 pt sheet per record, over the input's grey squares, the
// linear codes with the quiet zones their readers want:
// each decodes to its record's data from pdftoppm's and Ghostscript's renderings at every
// resolution. PDF417 is drawn too; neither reader here decodes it.
TEST_F(VdpExport, EverySymbologyScansAtEveryResolution) {
  // One input page repeated on a 5 by 4 grid gives a single side for each record, so page 1 of the
  // output is the first record and page 2 the second.
  job = testing::nup_job(input, 1, 5, 4);
  input_fixtures::write_bytes(csv,
                              "QR-1001,C128-1001,C39-1001,4006381333931,036000291452,DM-1001,P417-1001\n"
                              "QR-2002,C128-2002,C39-2002,5901234123457,012345678905,DM-2002,P417-2002\n");
  // The order must follow the CSV columns, because entry i is bound to column "col" plus i: entry
  // 3, the EAN-13, reads col3, 4006381333931. The boxes do not overlap, so no symbol or quiet zone
  // is drawn over its neighbour.
  const struct {
    core::BarcodeSymbology symbology;
    core::Rect box;
    double quiet_zone;
  } codes[] = {
      {core::BarcodeSymbology::Qr, {10, 360, 100, 100}, 0},
      {core::BarcodeSymbology::Code128, {10, 230, 240, 110}, 0},
      {core::BarcodeSymbology::Code39, {10, 20, 380, 60}, 20},  // quiet zones of 10 modules a side
      {core::BarcodeSymbology::Ean13, {10, 90, 240, 60}, 18},
      {core::BarcodeSymbology::UpcA, {10, 160, 240, 60}, 18},
      {core::BarcodeSymbology::DataMatrix, {120, 370, 90, 90}, 2},
      {core::BarcodeSymbology::Pdf417, {220, 360, 170, 100}, 0},
  };
  core::VdpConfig vdp;
  vdp.source = core::vdp_source::Csv{csv.string(), U',', false};
  for (std::size_t i = 0; i < std::size(codes); ++i) {
    vdp.barcodes.push_back(core::BarcodeField{.name = fmt::format("code{}", i),
                                              .symbology = codes[i].symbology,
                                              .data_source_field = fmt::format("col{}", i),
                                              .cell_index = std::nullopt,
                                              .rect_pt = codes[i].box,
                                              .quiet_zone_pt = codes[i].quiet_zone,
                                              .error_correction = std::nullopt});
  }
  job.vdp = std::move(vdp);
  ExportRequest request{.job = job, .output_path = dir.path() / "codes.pdf"};
  testing::RecordingSink sink;
  auto outcome = run_export(sink, kVdpExport, request);
  ASSERT_TRUE(outcome) << outcome.error().message();
  const std::string pdf = quote(request.output_path);
  EXPECT_EQ(run_tool("qpdf --check " + pdf).status, 0);

  // Each list is in sorted order, digits before letters and C128 before C39, since the lines read
  // are sorted before the comparison. The DataMatrix code is missing because dmtxread checks it
  // separately.
  const std::vector<std::vector<std::string>> linear_and_qr = {
      {"036000291452", "4006381333931", "C128-1001", "C39-1001", "QR-1001"},
      {"012345678905", "5901234123457", "C128-2002", "C39-2002", "QR-2002"}};
  const fs::path png = dir.path() / "page.png";
  for (int page = 1; page <= 2; ++page) {
    for (int dpi : {72, 150, 300, 600}) {
      // Both commands write the same page.png, pdftoppm by adding the extension to "page" and
      // Ghostscript under the full name. The status of each run is asserted before reading, so a
      // failed rendering cannot pass on the picture left by the one before.
      const std::string renders[] = {
          fmt::format("pdftoppm -png -gray -r {0} -f {1} -l {1} -singlefile {2} {3}", dpi, page, pdf,
                      quote(dir.path() / "page")),
          fmt::format("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pnggray -r{} -dFirstPage={} -dLastPage={} -o {} {}",
                      dpi, page, page, quote(png), pdf)};
      for (const std::string& render : renders) {
        SCOPED_TRACE(fmt::format("page {} at {} dpi: {}", page, dpi, render.substr(0, 8)));
        ASSERT_EQ(run_tool(render).status, 0);
        std::vector<std::string> read;
        // zbarimg reports a UPC-A symbol as an EAN-13 with a leading zero unless UPC-A is enabled.
        // With the option the 12 digits come back just as the CSV has them.
        std::istringstream lines(
            run_tool("zbarimg --nodbus -q --raw -Supca.enable " + quote(png) + " 2>/dev/null").output);
        for (std::string line; std::getline(lines, line);) read.push_back(line);
        std::ranges::sort(read);
        EXPECT_EQ(read, linear_and_qr[page - 1]);
        // dmtxread prints the data without a newline, hence the bare string, and -N1 ends its
        // search after the first symbol.
        EXPECT_EQ(run_tool("dmtxread -N1 " + quote(png)).output, page == 1 ? "DM-1001" : "DM-2002");
      }
    }
  }
}

// The cover of a perfect-bound merge is printed once, ahead of the records' sheets or in
// its own file, and shows no record's fields.
TEST_F(VdpExport, TheCoverIsWrittenOnceWithoutFields) {
  job.binding = core::binding::PerfectBound{16};
  job.binding_axis = core::BindingAxis::Vertical;
  job.cover.source = core::CoverSource::MainInput;
  job.cover.cover_thickness_mm = 0.25;
  job.creep.paper_thickness_mm = 0.1;
  const std::string names[] = {"Ada", "Bob", "Cyd"};
  // Both rounds write to the same book.pdf, so the second also exports over the file the first one
  // left.
  for (const bool separate : {false, true}) {
    SCOPED_TRACE(separate ? "separate cover file" : "cover in the main file");
    job.cover.separate_output_pdf = separate;
    auto planned = build_plan(job);
    ASSERT_TRUE(planned) << planned.error().message();
    ASSERT_TRUE(planned->base_plan.cover);
    // Three records times two sides times the sheets of one record. The base plan holds the sheets
    // before they are repeated for each record, and the cover is not among them.
    const std::size_t body_pages = 3 * 2 * planned->base_plan.sheets.size();
    ExportRequest request{.job = job, .output_path = dir.path() / "book.pdf"};
    testing::RecordingSink sink;
    auto outcome = run_export(sink, kVdpExport, request);
    ASSERT_TRUE(outcome) << outcome.error().message();
    const std::string pdf = quote(request.output_path);
    // The cover path is read just in the round that asks for a separate file. Otherwise the cover
    // is looked for in the first two pages of the main PDF.
    const std::string cover = separate ? quote(*outcome->cover_path) : pdf;
    EXPECT_THAT(run_tool("pdfinfo " + pdf).output,
                ::testing::ContainsRegex(fmt::format("Pages: +{}\n", body_pages + (separate ? 0 : 2))));
    for (int page : {1, 2}) {
      const std::string text = run_tool(fmt::format("pdftotext -f {0} -l {0} {1} -", page, cover)).output;
      for (const std::string& name : names) EXPECT_THAT(text, ::testing::Not(HasSubstr(name))) << page;
    }
    // A cover in the main file takes pages 1 and 2, so the body starts on page 3. The first body
    // page must show the first record and the last one the third, which would fail if the cover
    // shifted or replaced a body page.
    const std::size_t first_body = separate ? 1 : 3;
    EXPECT_THAT(run_tool(fmt::format("pdftotext -f {0} -l {0} {1} -", first_body, pdf)).output, HasSubstr("Ada"));
    EXPECT_THAT(run_tool(fmt::format("pdftotext -f {0} -l {0} {1} -", first_body + body_pages - 1, pdf)).output,
                HasSubstr("Cyd"));
    EXPECT_EQ(run_tool("qpdf --check " + pdf).status, 0);
  }
}

// Three pages on duplex sheets fill the first sheet and the front of the second. Repeated for
// three records that makes six sheets, and every second one has an empty back: 2, 4 and 6, counted
// from 1 across the whole merge.
TEST_F(VdpExport, ExpandedPlanCarriesEmptyBacksAndCounts) {
  input = testing::write_input_pdf(dir.path() / "three.pdf", 3);
  // The path and the page count describe the same file and have to change together.
  job.inputs[0].stored_path = input.string();
  job.inputs[0].pages = 3;
  auto planned = build_plan(job);
  ASSERT_TRUE(planned) << planned.error().message();
  ASSERT_EQ(planned->base_plan.sheets.size(), 2u);
  EXPECT_EQ(planned->plan.sheets.size(), 6u);
  std::vector<std::uint32_t> empty_backs;
  for (const auto& warning : planned->plan.warnings) {
    if (const auto* empty = std::get_if<folv::plan::plan_warning::EmptyBackSide>(&warning)) {
      empty_backs.push_back(empty->sheet);
    }
  }
  EXPECT_THAT(empty_backs, ::testing::ElementsAre(2, 4, 6));
  // The page counts of the expanded plan are those of one record times three, so pages repeated
  // for another record are counted again.
  EXPECT_EQ(planned->plan.total_pages_used, 3 * planned->base_plan.total_pages_used);
  EXPECT_EQ(planned->plan.padded_pages, 3 * planned->base_plan.padded_pages);
  ASSERT_TRUE(planned->overlays);
  EXPECT_EQ(planned->overlays->size(), 6u);
  // Pass-through colours: CMYK operators.
  EXPECT_THAT(planned->overlays->at(3).front, HasSubstr("\n0.0000 0.0000 0.0000 1.0000 k\n"));
  EXPECT_TRUE(planned->plan.sheets[0].marks_front.has_value());

  // Converted to an RGB profile: RGB operators; to a CMYK profile: CMYK ones.
  job.color.mode = core::ColorMode::Convert;
  // The same black text now goes through colour conversion. The operator shows which space was
  // written: rg takes three RGB values, k takes four CMYK values.
  job.color.output_profile = core::OutputProfile::Srgb;
  EXPECT_THAT(build_plan(job)->overlays->at(1).front, HasSubstr("\n0.0000 0.0000 0.0000 rg\n"));
  job.color.output_profile = core::OutputProfile::CoatedFogra39;
  EXPECT_THAT(build_plan(job)->overlays->at(1).front, HasSubstr("\n0.0000 0.0000 0.0000 1.0000 k\n"));
}

// The plan command's form merges and checks every record but draws the first sheet only,
// and sums the sheets up as they are made: what it tells is what the whole plan tells. A
// later record's merge still fails it, a later record's drawing is left to the export.
TEST_F(VdpExport, PlanCommandFormSumsUpTheWholePlanAndDrawsTheFirstSheetOnly) {
  // Three pages leave the back of the second sheet of each record empty; crop marks
  // find no room on a sheet the size of the page.
  const fs::path three = testing::write_input_pdf(dir.path() / "three.pdf", 3);
  job.inputs[0].stored_path = three.string();
  job.inputs[0].pages = 3;
  job.master_front.marks.cut.corner_marks =
      core::MarkStyle{14.17, 0.25, 8.5, core::mark_color::Registration{}, core::MarkLineStyle::LCorner};
  auto whole = build_plan(job);
  auto summed = summarize_plan(job);
  ASSERT_TRUE(whole && summed);
  ASSERT_EQ(whole->plan.sheets.size(), 6u);
  const std::string reply = folv::core::to_json_text(*summed);
  // Comparing the JSON text covers everything the reply tells, including the order of the
  // warnings.
  EXPECT_EQ(reply, folv::core::to_json_text(whole->plan));
  // Sheets with the same warning are gathered into runs of first and last sheet, both included.
  // The empty backs are never adjacent and stay three runs of one sheet, while the marks warning
  // holds for sheets 1 to 6 and becomes one run.
  EXPECT_THAT(reply, HasSubstr(R"("warnings":[{"EmptyBackSide":{"sheet_count":3,"runs":[[2,2],[4,4],[6,6]]}},)"
                               R"({"MarksDoNotFit":{"sheet_count":6,"runs":[[1,6]]}}])"));

  // Plans again from the current job and CSV on each call, so the checks below just rewrite the
  // file between calls.
  const auto plan_failure = [&] {
    auto made = summarize_plan(job);
    return made ? std::string("ok") : made.error().message();
  };
  // The third record's code is no EAN-13: its merge fails.
  job.vdp->barcodes[0].symbology = core::BarcodeSymbology::Ean13;
  // The first two records are valid EAN-13 numbers and must pass on their own. That way the
  // failure after adding the third line can come from that record alone.
  input_fixtures::write_bytes(csv, "Ada,4006381333931\nBob,4006381333931\n");
  EXPECT_EQ(plan_failure(), "ok");
  input_fixtures::write_bytes(csv, "Ada,4006381333931\nBob,4006381333931\nCyd,C-3003\n");
  EXPECT_THAT(plan_failure(), ::testing::StartsWith("VDP expansion failed: VDP error: barcode error: record 3: field "
                                                    "\"col1\" value \"C-3003\": "));
  job.vdp->barcodes[0].symbology = core::BarcodeSymbology::Code128;

  // A glyph the font lacks fails the plan as it fails the export, on whichever record
  // holds it, though the plan draws no sheet: the record, the field and the character.
  input_fixtures::write_bytes(csv, "Ada,A-1001\nBob,B-2002\nC\xE4\xB8\x80,C-3003\n");
  // Sheet 5 is the first sheet of the third record, after two sheets for each of the records
  // before it. The form draws sheet 1 only, so this error has to come from checking the text of
  // the later records.
  EXPECT_EQ(plan_failure(),
            "VDP overlay render failed (sheet 5, Front, cell 0, record 3, command 1, field \"col0\"): overlay text "
            "cannot be drawn: character '\xE4\xB8\x80' (U+4E00) has no glyph in the bundled font");
  // The quotes make the line break part of the first value instead of the end of a record, so the
  // file still holds two records and the error names record 1.
  input_fixtures::write_bytes(csv, "\"Ada\nBerg\",A-1001\nBob,B-2002\n");
  EXPECT_EQ(plan_failure(),
            "VDP overlay render failed (sheet 1, Front, cell 0, record 1, command 1, field \"col0\"): overlay text "
            "cannot be drawn: character '\\n' (U+000A) has no glyph in the bundled font");
}

TEST_F(VdpExport, StageErrors) {
  const fs::path empty = dir.path() / "empty.csv";
  // The file has one line, which the case below reads as the header, so the data source loads but
  // yields no records.
  input_fixtures::write_bytes(empty, "name,code\n");
  // Each case breaks one stage of an otherwise working job: finding the source, loading it, having
  // records, encoding the barcode and drawing the text. The expected text is a prefix, because the
  // encoder adds its own words after the barcode message.
  const struct {
    std::string name;
    std::function<void(core::Job&)> change;
    std::string failure;
  } cases[] = {
      {"no source", [](core::Job& j) { j.vdp->source.reset(); },
       "vdp_no_source: VDP is configured but no data source is attached"},
      {"missing file",
       [&](core::Job& j) {
         j.vdp->source = core::vdp_source::Csv{(dir.path() / "gone.csv").string(), U',', false};
       },
       "vdp_dataset_error: VDP dataset load failed: CSV load: CSV parse error: cannot open " +
           (dir.path() / "gone.csv").string() + ": No such file or directory"},
      {"empty dataset",
       [&](core::Job& j) {
         j.vdp->source = core::vdp_source::Csv{empty.string(), U',', true};
       },
       "vdp_empty_dataset: The VDP data source empty.csv has no records"},
      {"barcode", [](core::Job& j) { j.vdp->barcodes[0].symbology = core::BarcodeSymbology::Ean13; },
       "vdp_expand_error: VDP expansion failed: VDP error: barcode error: record 1: field \"col1\" value \"A-1001\": "
       "zint encode error: "},
      {"overlay",
       [](core::Job& j) {
         // This field is added after the fixture's own, so the error names command 2. Its last
         // channel is 120, above the limit of 100 percent.
         j.vdp->fields.push_back(field("col0", {0, 0, 10, 10}, {0, 0, 0, 120}));
       },
       "vdp_expand_error: VDP overlay render failed (sheet 1, Front, cell 0, record 1, command 2, field \"col0\"): "
       "overlay text colour [0.0, 0.0, 0.0, 120.0] must be finite percent values 0..100 on all four channels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::Job changed = job;
    c.change(changed);
    // The changed copy is swapped in because failure() plans the fixture's job, and swapped out
    // afterwards so that the next case starts from the working job again.
    std::swap(job, changed);
    EXPECT_THAT(failure(), ::testing::StartsWith(c.failure));
    std::swap(job, changed);
  }

  // A glyph the font lacks in the third record's name: its first sheet, 5, fails.
  input_fixtures::write_bytes(csv, "Ada,A-1001\nBob,B-2002\nC\xE4\xB8\x80,C-3003\n");
  EXPECT_EQ(failure(),
            "vdp_expand_error: VDP overlay render failed (sheet 5, Front, cell 0, record 3, command 1, field \"col0\"): "
            "overlay text cannot be drawn: character '\xE4\xB8\x80' (U+4E00) has no glyph in the bundled font");
}

// A query without end is stopped once the export is cancelled, and the export ends as cancelled.
TEST_F(VdpExport, CancellingStopsARunningQuery) {
  const fs::path database = dir.path() / "empty.db";
  // SQLite takes a file of zero bytes as an empty database, and the query needs no table, so it
  // opens and starts without any setup.
  input_fixtures::write_bytes(database, "");
  // The recursion adds rows without end, and count(*) can return its single row only after the
  // last of them. No result ever arrives between which a cancel could be noticed, so the query
  // itself has to be interrupted; otherwise this test would hang.
  job.vdp->source = core::vdp_source::Sqlite{
      database.string(), "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT count(*) FROM n"};
  ExportRequest request;
  request.job = job;
  request.output_path = dir.path() / "out.pdf";
  testing::RecordingSink sink;
  // Cancelled before the export starts, so no second thread or timing is needed.
  sink.cancel();
  auto outcome = run_export(sink, kVdpExport, request);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), PipelineError::cancelled());
}

}  // namespace
}  // namespace folvane
