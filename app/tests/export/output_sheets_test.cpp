#include "folvane/export/output_sheets.hpp"

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "export/pipeline_fixtures.hpp"
#include "fixtures.hpp"
#include "folv/pdf/source.hpp"
#include "folv/pdf/stream_decode.hpp"
#include "folvane/export/run_export.hpp"
#include "folvane/export/write_stage.hpp"
#include "temp_dir.hpp"

namespace folvane {
namespace {

namespace core = folv::core;
namespace pdf = folv::pdf;
namespace fs = std::filesystem;

// The decoded content stream of every page of a written document.
std::vector<std::string> page_contents(const fs::path& path) {
  pdf::SourceCache sources;
  auto document = pdf::source_document(sources, path);
  if (!document) return {"unreadable: " + document.error().message()};
  const pdf::Document& doc = (*document)->document;
  std::vector<std::string> contents;
  for (const auto& [number, id] : (*document)->pages) {
    const pdf::Object* page = doc.find(id);
    const pdf::Object* reference = page->as_dictionary()->get("Contents");
    const pdf::Object* stream = reference != nullptr ? doc.find(*reference->as_reference()) : nullptr;
    if (stream == nullptr || stream->as_stream() == nullptr) {
      contents.push_back("no content");
      continue;
    }
    auto decoded = pdf::decode_stream(doc, *stream->as_stream());
    contents.push_back(decoded ? **decoded : "undecodable");
  }
  return contents;
}

// A written document as qpdf writes it out uncompressed, without its dates and its
// identifier, which tell when it was written.
std::string undated(const fs::path& path) {
  const fs::path plain = path.string() + ".qdf";
  const auto written =
      folv::pdf::testing::run_tool("qpdf --qdf --object-streams=disable --static-id " +
                                   folv::pdf::testing::quote(path) + " " + folv::pdf::testing::quote(plain));
  if (written.status != 0) return "qpdf failed: " + written.output;
  static const std::regex dates(R"(/(CreationDate|ModDate) \(D:[^)]*\)|/ID \[<[0-9a-f]*><[0-9a-f]*>\])");
  return std::regex_replace(input_fixtures::read_bytes(plain), dates, "");
}

core::field_binding::Overlay name_field() {
  core::field_binding::Overlay o;
  o.name = "col0";
  o.rect_pt = {110, 110, 80, 12};
  o.font = {"Roboto", 9, 400, false, {0, 0, 0, 100}};
  o.align = {core::HorizontalAlign::Left, core::VerticalAlign::Bottom};
  return o;
}

struct OutputSheetsTest : ::testing::Test {
  OutputSheetsTest() {
    input = testing::write_input_pdf(dir.path() / "in.pdf", 16);
    csv = dir.path() / "people.csv";
    input_fixtures::write_bytes(csv, "Ada\nBob\nCyd\n");
    fs::create_directory(icc);
    // Duplex 2 × 2 on a sheet with room for corner marks and a slug of its sheet number.
    job = testing::nup_job(input, 16, 2, 2);
    job.sheet.width_pt = 300;
    job.sheet.height_pt = 300;
    job.duplex = core::Duplex::LongEdge;
    job.master_front.marks.cut.corner_marks =
        core::MarkStyle{14.17, 0.25, 7.09, core::mark_color::Registration{}, core::MarkLineStyle::LCorner};
    job.master_front.marks.slug = core::SlugConfig{
        .fields = {core::slug_field::SheetNofN{}, core::slug_field::PageNumbers{}},
        .edge = core::SheetEdge::Bottom,
        .offset_pt = 4,
        .font_size_pt = 6,
        .color = core::mark_color::Registration{},
        .multi_line = false,
    };
  }

  core::Job merging() const {
    core::Job merged = job;
    core::VdpConfig vdp;
    vdp.source = core::vdp_source::Csv{csv.string(), U',', false};
    vdp.fields = {name_field()};
    merged.vdp = std::move(vdp);
    return merged;
  }

  // The pages of `planned` written with the duplicated first sheet, a data merge's sheets
  // made on `workers` threads.
  std::vector<std::string> written(const core::Job& of, const PlanOutput& planned, const fs::path& partial,
                                   std::uint32_t workers = 1) {
    const WriteRequest request{.job = of,
                               .plan = planned,
                               .prepend_signature_overview = false,
                               .duplicate_first_sheet_full_marks = true,
                               .cover = cover_output::NoCover{},
                               .duplex_shift = {2, -1},
                               .partial_path = partial,
                               .icc_dir = icc,
                               .workers = workers};
    testing::RecordingSink sink;
    auto done = write_export(request, sink, EmbedOptions{.cache = &cache});
    if (!done) return {"failed: " + done.error().message()};
    return page_contents(partial);
  }

  testing::TempDir dir;
  input_fixtures::ScopedEnv data_home{"XDG_DATA_HOME", dir.path().string()};
  fs::path input;
  fs::path csv;
  fs::path icc = dir.path() / "icc";
  core::Job job;
  ConvertedPageCache cache;
};

// Sheets made as they are written give the very pages of the sheets planned up front:
// marks numbered over the whole run, each record's fields on its own sheets.
TEST_F(OutputSheetsTest, DeferredSheetsWriteThePagesOfThePlannedOnes) {
  for (const bool merge : {false, true}) {
    SCOPED_TRACE(merge ? "data merge" : "marks only");
    const core::Job of = merge ? merging() : job;
    auto planned = build_plan(of);
    ASSERT_TRUE(planned) << planned.error().message();
    auto deferred = plan_export(of);
    ASSERT_TRUE(deferred) << deferred.error().message();
    ASSERT_TRUE(deferred->deferred);
    EXPECT_TRUE(deferred->plan.sheets.empty());
    EXPECT_FALSE(deferred->overlays);
    EXPECT_EQ(OutputSheets(of, *deferred).size(), planned->plan.sheets.size());
    EXPECT_EQ(deferred->plan.total_pages_used, planned->plan.total_pages_used);

    const std::vector<std::string> expected = written(of, *planned, dir.path() / "planned.pdf");
    // The duplicated first sheet, then two sheets a record, both sides.
    ASSERT_EQ(expected.size(), 2 + 4 * (merge ? 3u : 1u)) << ::testing::PrintToString(expected);
    EXPECT_EQ(written(of, *deferred, dir.path() / "deferred.pdf"), expected);
  }
}

// The plan command's walk tells what the plan held whole tells: the sheets' marks, the
// marks that do not fit and the planner's warnings, with or without a data merge.
TEST_F(OutputSheetsTest, TheCheckedWalkSumsUpWhatTheHeldPlanHolds) {
  // Bleed that the sheet has no room for, nor for the marks.
  job.bleed.mode = core::BleedMode::PerSide;
  job.bleed.manual = {20, 20, 20, 20};
  for (const bool merge : {false, true}) {
    SCOPED_TRACE(merge ? "data merge" : "marks only");
    const core::Job of = merge ? merging() : job;
    auto planned = build_plan(of);
    ASSERT_TRUE(planned) << planned.error().message();
    auto summed = summarize_plan(of);
    ASSERT_TRUE(summed) << summed.error().message();
    const std::string reply = core::to_json_text(*summed);
    EXPECT_EQ(reply, core::to_json_text(planned->plan));
    EXPECT_THAT(reply, ::testing::HasSubstr(merge ? R"("warnings":[{"MarksDoNotFit":{"sheet_count":6,)"
                                                  : R"("warnings":[{"BlockDoesNotFit":{"sheet_count":2,)"))
        << reply;
  }
}

TEST_F(OutputSheetsTest, WhatFailsOnEverySheetFailsWhenPlanning) {
  job.master_front.marks.slug->fields.push_back(core::slug_field::DateTime{"%Q"});
  auto planned = build_plan(job);
  ASSERT_FALSE(planned);
  auto deferred = plan_export(job);
  ASSERT_FALSE(deferred);
  EXPECT_EQ(deferred.error(), planned.error());
  EXPECT_EQ(deferred.error().code(), PipelineCode::MarksError);
}

// A data merge's sheets made on several workers are written as one thread writes them:
// the same pages in the same order, each sheet's own record and QR code, whichever
// sheet is drawn first; the files differ in nothing but their dates and identifier.
TEST_F(OutputSheetsTest, SheetsMadeOnSeveralWorkersWriteTheOneThreadPages) {
  std::string rows;
  for (int r = 0; r < 24; ++r) rows += fmt::format("Name {},Q-{:04}\n", r, r);
  input_fixtures::write_bytes(csv, rows);
  core::Job of = merging();
  of.vdp->barcodes = {core::BarcodeField{.name = "code",
                                         .symbology = core::BarcodeSymbology::Qr,
                                         .data_source_field = "col1",
                                         .cell_index = 0,
                                         .rect_pt = {150, 150, 24, 24},
                                         .quiet_zone_pt = 0,
                                         .error_correction = std::nullopt}};
  auto planned = plan_export(of);
  ASSERT_TRUE(planned) << planned.error().message();
  const fs::path one = dir.path() / "one.pdf";
  const std::vector<std::string> expected = written(of, *planned, one);
  ASSERT_EQ(expected.size(), 2 + 4 * 24u) << expected.front();
  const fs::path many = dir.path() / "many.pdf";
  EXPECT_EQ(written(of, *planned, many, 6), expected);
  const std::string plain = undated(one);
  ASSERT_THAT(plain, ::testing::StartsWith("%PDF-"));
  EXPECT_TRUE(plain == undated(many));
}

// A record whose field cannot be drawn ends the export on its sheet, after the sheets
// before it were written, and leaves no partial file; on several workers the failure is
// the same, however many sheets after it were in hand.
TEST_F(OutputSheetsTest, ALaterRecordThatFailsEndsTheExportOnItsSheet) {
  input_fixtures::write_bytes(csv, "Ada\nBob\nC\xE4\xB8\x80\nDan\nEve\nFay\nGus\nHal\n");
  const core::Job of = merging();
  auto planned = build_plan(of);
  ASSERT_FALSE(planned);
  ASSERT_TRUE(plan_export(of));
  for (const std::uint32_t workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    const fs::path out = dir.path() / fmt::format("out{}", workers);
    fs::create_directory(out);
    ExportRequest request{.job = of, .output_path = out / "merged.pdf", .workers = workers};
    testing::RecordingSink sink;
    auto outcome = run_export(sink, core::Ulid{4, 5}, request);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), planned.error());
    EXPECT_THAT(outcome.error().message(),
                ::testing::HasSubstr("(sheet 5, Front, cell 0, record 3, command 1, field \"col0\")"));
    EXPECT_THAT(sink.events, ::testing::Contains("ready 4 Back"));
    EXPECT_THAT(sink.events, ::testing::Not(::testing::Contains("ready 5 Front")));
    EXPECT_THAT(testing::folder_names(out), ::testing::IsEmpty());
  }
}

// A cancel while the workers are making later sheets ends the export before its next
// sheet, as cancelled, and leaves no file.
TEST_F(OutputSheetsTest, ACancelStopsTheWorkersBeforeTheNextSheet) {
  std::string rows;
  for (int r = 0; r < 60; ++r) rows += fmt::format("Name {}\n", r);
  input_fixtures::write_bytes(csv, rows);
  const fs::path out = dir.path() / "out";
  fs::create_directory(out);
  ExportRequest request{.job = merging(), .output_path = out / "merged.pdf", .workers = 4};
  testing::RecordingSink sink;
  sink.on_event = [&](const std::string& event) {
    if (event == "ready 3 Front") sink.cancel();
  };
  auto outcome = run_export(sink, core::Ulid{4, 6}, request);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), PipelineError::cancelled());
  EXPECT_THAT(sink.events, ::testing::Not(::testing::Contains(::testing::StartsWith("ready 4 "))));
  EXPECT_THAT(testing::folder_names(out), ::testing::IsEmpty());
}

}  // namespace
}  // namespace folvane
