// Double-sided step-and-repeat tickets merged from a data source, exported and read back
// as the press operator cuts them: each ticket's front and the back the turn puts behind
// it carry the same record, in their texts and in their barcodes.
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "export/press_render.hpp"
#include "folv/core/digest.hpp"
#include "folv/core/json.hpp"
#include "folv/core/record.hpp"
#include "folvane/export/plan_stage.hpp"
#include "temp_dir.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
namespace core = folv::core;
using folv::pdf::testing::quote;
using folv::pdf::testing::run_tool;
using testing::kMm;

constexpr int kRecords = 20;

core::field_binding::Overlay field(std::string name, std::uint32_t cell, core::Rect box) {
  core::field_binding::Overlay o;
  o.name = std::move(name);
  o.cell_index = cell;
  o.rect_pt = box;
  o.font = {"Roboto", 11, 400, false, {0, 0, 0, 100}};
  o.align = {core::HorizontalAlign::Left, core::VerticalAlign::Bottom};
  return o;
}

// A two-page A6 ticket 3 × 3 on SRA3, turned on `edge`, merging 20 records: on each ticket
// its name, total, date and counter near its top left and a Code 128 of its code below,
// each box placed over the front cell of its ticket.
core::Job ticket_job(const fs::path& dir, core::Duplex edge) {
  const fs::path ticket = testing::write_solid_pdf(dir / "ticket.pdf", 2, 105 * kMm, 148 * kMm, 0.9);
  core::Job job = testing::nup_job(ticket, 2, 1, 1);
  job.inputs[0].page_size_pt = {105 * kMm, 148 * kMm};
  job.inputs[0].hash_hex = core::sha256_hex(input_fixtures::read_bytes(ticket));
  job.sheet.width_pt = 320 * kMm;
  job.sheet.height_pt = 450 * kMm;
  job.margins = {2 * kMm, 2 * kMm, 2 * kMm, 2 * kMm};
  job.gutter = {0, 0};
  job.duplex = edge;
  job.imposition.kind = core::imposition::StepRepeat{3, 3, 1};
  job.master_front.cells.resize(9);
  for (core::CellDef& cell : job.master_front.cells) cell.fit_mode = core::FitMode::ActualSize;

  std::string csv = "name,total,date,code\n";
  for (int i = 1; i <= kRecords; ++i) csv += fmt::format("Guest {:02},{}.50,2027-01-{:02},T-{:04}\n", i, 10 * i, i, i);
  input_fixtures::write_bytes(dir / "guests.csv", csv);
  job.vdp.emplace();
  job.vdp->source = core::vdp_source::Csv{(dir / "guests.csv").string(), U',', true};
  job.vdp->counters = {core::Counter{"seat", 101, 1, 0, "Seat ", "", {}, false}};

  auto planned = build_plan(job);
  EXPECT_TRUE(planned) << planned.error().message();
  if (!planned) return job;
  for (const auto& cell : planned->base_plan.sheets[0].front) {
    const core::Rect& t = cell.trim_rect_pt;
    const double left = t.x + 8 * kMm, top = t.y + t.h;
    const std::uint32_t i = cell.cell_index;
    job.vdp->fields.push_back(field("name", i, {left, top - 20 * kMm, 60 * kMm, 6 * kMm}));
    job.vdp->fields.push_back(field("total", i, {left, top - 28 * kMm, 40 * kMm, 6 * kMm}));
    job.vdp->fields.push_back(field("date", i, {left, top - 36 * kMm, 40 * kMm, 6 * kMm}));
    job.vdp->fields.push_back(field("counter:seat", i, {left, top - 44 * kMm, 40 * kMm, 6 * kMm}));
    job.vdp->barcodes.push_back(core::BarcodeField{.name = fmt::format("code {}", i),
                                                   .symbology = core::BarcodeSymbology::Code128,
                                                   .data_source_field = "code",
                                                   .cell_index = i,
                                                   .rect_pt = {left, t.y + 20 * kMm, 70 * kMm, 25 * kMm},
                                                   .quiet_zone_pt = 0,
                                                   .error_correction = std::nullopt});
  }
  return job;
}

// Page `page` of `pdf`, rendered once at 300 dpi, and the pieces cut from it.
class SheetSide {
 public:
  SheetSide(const fs::path& pdf, const fs::path& dir, int page, double sheet_h)
      : pdf_(pdf), dir_(dir), page_(page), sheet_h_(sheet_h), picture_(testing::render(pdf, dir, page)) {}

  // The text inside `rect`, and its picture written to `file` for zbarimg.
  std::string cut(const core::Rect& rect, const fs::path& file) const {
    const double px = picture_.pixel_pt;
    const int x0 = static_cast<int>(rect.x / px), y0 = static_cast<int>((sheet_h_ - rect.y - rect.h) / px);
    const int w = static_cast<int>(rect.w / px), h = static_cast<int>(rect.h / px);
    std::string pgm = fmt::format("P5\n{} {}\n255\n", w, h);
    for (int y = y0; y < y0 + h; ++y) pgm.append(picture_.px, static_cast<std::size_t>(y) * picture_.w + x0, w);
    input_fixtures::write_bytes(file, pgm);
    // At pdftotext's 72 dpi a pixel is a point.
    return run_tool(fmt::format("pdftotext -f {} -l {} -x {} -y {} -W {} -H {} {} -", page_, page_,
                                static_cast<int>(rect.x), static_cast<int>(sheet_h_ - rect.y - rect.h),
                                static_cast<int>(rect.w), static_cast<int>(rect.h), quote(pdf_)))
        .output;
  }

 private:
  fs::path pdf_, dir_;
  int page_;
  double sheet_h_;
  testing::Picture picture_;
};

// The barcodes zbarimg reads from each of `files`, one line a symbol, read in one run.
std::map<std::string, std::string> barcodes_in(const std::vector<fs::path>& files) {
  std::string args;
  for (const fs::path& file : files) args += " " + quote(file);
  const std::string xml = run_tool("zbarimg --nodbus -q --xml" + args + " 2>/dev/null").output;
  std::map<std::string, std::string> read;
  const std::regex source("<source href='([^']*)'>([\\s\\S]*?)</source>");
  const std::regex data("<data><!\\[CDATA\\[([^\\]]*)\\]\\]></data>");
  for (std::sregex_iterator it(xml.begin(), xml.end(), source), end; it != end; ++it) {
    const std::string symbols = (*it)[2];
    std::string& lines = read[(*it)[1]];
    for (std::sregex_iterator d(symbols.begin(), symbols.end(), data); d != end; ++d) lines += (*d)[1].str() + "\n";
  }
  return read;
}

// Every ticket of every sheet, cut from the front and from the back where the turn puts it:
// both sides read the ticket's own record, its name, total, date, counter and barcode.
TEST(TurnedFields, EachTicketsBackCarriesItsOwnRecordOnEitherEdge) {
  for (const core::Duplex edge : {core::Duplex::LongEdge, core::Duplex::ShortEdge}) {
    SCOPED_TRACE(edge == core::Duplex::LongEdge ? "long edge" : "short edge");
    testing::TempDir dir;
    const core::Job job = ticket_job(dir.path(), edge);
    auto planned = build_plan(job);
    ASSERT_TRUE(planned) << planned.error().message();
    const auto& front = planned->base_plan.sheets[0].front;
    ASSERT_EQ(front.size(), 9u);
    // Every box lies on its ticket, on the back as on the front.
    auto summary = summarize_plan(job);
    ASSERT_TRUE(summary) << summary.error().message();
    EXPECT_EQ(core::parse_json(core::to_json_text(*summary)).value()["notices"], core::Json::array());
    const fs::path pdf = testing::export_job(job, dir.path() / "tickets.pdf");
    ASSERT_THAT(run_tool("pdfinfo " + quote(pdf)).output, ::testing::ContainsRegex("Pages: +6\n"));

    const core::Size sheet{job.sheet.width_pt, job.sheet.height_pt};
    std::vector<SheetSide> sides;
    for (int page = 1; page <= 6; ++page) sides.emplace_back(pdf, dir.path(), page, sheet.h);
    std::vector<fs::path> files;
    std::vector<std::string> texts;
    for (int record = 0; record < kRecords; ++record) {
      const std::size_t sheet_side = 2 * (record / 9);
      const core::Rect& trim = front[record % 9].trim_rect_pt;
      const core::Rect behind = folv::plan::back_rect(trim, sheet, edge == core::Duplex::ShortEdge);
      for (const auto& [side, rect] : {std::pair{sheet_side, trim}, std::pair{sheet_side + 1, behind}}) {
        files.push_back(dir.path() / fmt::format("piece-{}-{}.pgm", record, side));
        texts.push_back(sides[side].cut(rect, files.back()));
      }
    }
    const std::map<std::string, std::string> barcodes = barcodes_in(files);
    for (int record = 0; record < kRecords; ++record) {
      SCOPED_TRACE(record);
      const int n = record + 1;
      const std::size_t on_front = 2 * record, on_back = on_front + 1;
      EXPECT_EQ(barcodes.at(files[on_front].string()), fmt::format("T-{:04}\n", n));
      EXPECT_EQ(barcodes.at(files[on_back].string()), barcodes.at(files[on_front].string()));
      for (const std::string& value : {fmt::format("Guest {:02}", n), fmt::format("{}.50", 10 * n),
                                       fmt::format("2027-01-{:02}", n), fmt::format("Seat {}", 100 + n)}) {
        EXPECT_NE(texts[on_front].find(value), std::string::npos) << value << " in " << texts[on_front];
        EXPECT_NE(texts[on_back].find(value), std::string::npos) << value << " in " << texts[on_back];
      }
    }
  }
}

}  // namespace
}  // namespace folvane
