// Operators' jobs done end to end in the installed program, through its page alone: a
// template applied and one of their own saved, the README's first booklet with its crop
// marks, business cards merged with a list of names, a long PDF/X-4 export cancelled
// half-way and run again, and a printer calibrated and pinned on a double-sided job. Each
// output is checked with qpdf and by the pixels where the plan puts its pages.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "folv/render/render_access.hpp"
#include "folvane/previews/cache_image.hpp"
#include "platform/program_driver.hpp"
#include "platform/window_harness.hpp"
#include "temp_dir.hpp"

namespace folvane::testing {
namespace {

namespace fs = std::filesystem;

int dark_pixels(const GreyPage& page) {
  return static_cast<int>(std::count_if(page.pixels.begin(), page.pixels.end(),
                                        [](char pixel) { return static_cast<unsigned char>(pixel) < 128; }));
}

// The first dark pixel's x in points along the row at `y_pt`; -1 when the row has none.
double first_dark_x(const GreyPage& page, double y_pt) {
  for (double x = 0; x < page.width * 2; x += 2) {
    const int grey = page.at(x, y_pt);
    if (grey >= 0 && grey < 128) return x;
  }
  return -1;
}

// Business cards from the catalogue: the template gives eight 85 × 55 mm cards on A4 at
// their own size; saved under a name of the operator's own, it comes back after another
// template has replaced the layout.
TEST(WindowOperator, AnOperatorAppliesATemplateAndSavesTheLayoutAsTheirOwn) {
  FOLV_SKIP_WITHOUT_WINDOW();
  TempDir dir;
  const double card_w = 85 * kPointsPerMm, card_h = 55 * kPointsPerMm, bleed = 2 * kPointsPerMm;
  const fs::path input = dir.path() / "card.pdf";
  input_fixtures::write_bytes(input,
                              pdf_of(1, card_w, card_h, bleed, dark_fill(card_w + 2 * bleed, card_h + 2 * bleed)));
  const fs::path output = dir.path() / "cards.pdf";
  static constexpr char kCards[] = "1 sheet of 210 \u00d7 297 mm, double-sided; 16 pages placed from 1 source page.";

  const auto page = drive_program(dir.path(), display.name(), [&](WebDriverSession& session) -> Result<Json> {
    if (auto added = add_input(session, input, "card.pdf (1 page)"); !added) return added;
    FOLV_STEP(press(session, "#tab-templates"));
    FOLV_STEP(type_into(session, "#templates input[name=filter]", "85x55"));
    auto found = wait_for_page(session, "the card template", kPatience, [](const Json& page) {
      return page["templates"] == Json::array({"8-Up Business Cards 85\u00d755 on A4"});
    });
    if (!found) return found;
    FOLV_STEP(press(session, "#templates button[name=apply]"));
    // Eight cards a side, front and back, from the file's one page.
    auto applied = wait_for_page(
        session, "the card layout", kPatience,
        [&](const Json& page) {
          return text_starts_with(page, "template_status", "Applied") && page["plan"] == kCards;
        },
        [](const Json& page) {
          return page["template_status"] != "" && !text_starts_with(page, "template_status", "Applied");
        });
    if (!applied) return applied;

    FOLV_STEP(type_into(session, "#templates form.save input[name=name]", "Club cards"));
    FOLV_STEP(type_into(session, "#templates form.save input[name=category]", "Club"));
    FOLV_STEP(press(session, "#templates form.save button[name=save]"));
    auto saved = wait_for_page(session, "the saved template", kPatience, [](const Json& page) {
      return page["template_status"] == "Saved \u201cClub cards\u201d in Club." &&
             page["templates"] == Json::array({"8-Up Business Cards 85\u00d755 on A4"});
    });
    if (!saved) return saved;

    // Another template replaces the layout; the saved one brings it back.
    FOLV_STEP(type_into(session, "#templates input[name=filter]", "blank a4"));
    FOLV_STEP(press(session, "#templates button[aria-label=\"Apply Blank A4\"]"));
    auto blank = wait_for_page(session, "the blank layout", kPatience, [&](const Json& page) {
      return text_starts_with(page, "template_status", "Applied \u201cBlank A4\u201d") && page["plan"] != kCards;
    });
    if (!blank) return blank;
    FOLV_STEP(type_into(session, "#templates input[name=filter]", "club"));
    auto listed = wait_for_page(session, "the operator's template in the list", kPatience,
                                [](const Json& page) { return page["templates"] == Json::array({"Club cards"}); });
    if (!listed) return listed;
    FOLV_STEP(press(session, "#templates button[aria-label=\"Apply Club cards\"]"));
    auto again = wait_for_page(session, "the saved layout applied", kPatience, [&](const Json& page) {
      return text_starts_with(page, "template_status", "Applied \u201cClub cards\u201d") && page["plan"] == kCards;
    });
    if (!again) return again;
    return export_to(session, output, kPatience);
  });
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ((*page)["export_status"], "Exported to " + output.string() + ".");
  EXPECT_TRUE(qpdf_checks(output));

  // Eight cards at their own size, trim to bleed: not enlarged, none missing.
  const GreyPage front = render_grey(output, 1, dir.path() / "front");
  ASSERT_GT(front.width, 0);
  const double card_px = (85.0 / 25.4 * 36) * (55.0 / 25.4 * 36);
  const double bled_px = (89.0 / 25.4 * 36) * (59.0 / 25.4 * 36);
  EXPECT_GE(dark_pixels(front), static_cast<int>(8 * card_px * 0.95));
  EXPECT_LE(dark_pixels(front), static_cast<int>(8 * bled_px * 1.05));
}

// A sheet rendered at 300 dpi in grey without smoothing, so that a hairline mark is one
// pixel wide; pixel rows from the top.
struct FinePage {
  static constexpr double kPxPerMm = 300 / 25.4;
  GreyPage grey;

  bool dark(int x, int y) const {
    return x >= 0 && y >= 0 && x < grey.width && y < grey.height &&
           static_cast<unsigned char>(grey.pixels[static_cast<std::size_t>(y) * grey.width + x]) < 128;
  }
  // The first and last dark pixel on the row (or column) `line` between `a` and `b`.
  std::optional<std::pair<int, int>> dark_span(bool row, int line, int a, int b) const {
    std::optional<std::pair<int, int>> span;
    for (int at = std::min(a, b); at <= std::max(a, b); ++at) {
      if (!(row ? dark(at, line) : dark(line, at))) continue;
      span = span ? std::pair{span->first, at} : std::pair{at, at};
    }
    return span;
  }
  // The dark runs of the row (or column) `line`, as [start, end) pixels.
  std::vector<std::pair<int, int>> runs(bool row, int line) const {
    std::vector<std::pair<int, int>> out;
    const int end = row ? grey.width : grey.height;
    for (int at = 0; at < end;) {
      while (at < end && !(row ? dark(at, line) : dark(line, at))) ++at;
      const int start = at;
      while (at < end && (row ? dark(at, line) : dark(line, at))) ++at;
      if (at > start) out.emplace_back(start, at);
    }
    return out;
  }
};

FinePage render_fine(const fs::path& pdf, int page, const fs::path& stem) {
  using folv::pdf::testing::quote;
  const auto render = folv::pdf::testing::run_tool(fmt::format(
      "pdftoppm -r 300 -gray -aa no -aaVector no -f {} -l {} -singlefile {} {}", page, page, quote(pdf), quote(stem)));
  if (render.status != 0) return {};
  return {GreyPage::read(input_fixtures::read_bytes(stem.string() + ".pgm"))};
}

// One cut mark's stroke as found beside a trim corner: in line with the trim edge at
// pixel boundary `edge` (its pixels on either side of it), running away from the other
// trim edge at boundary `from` in direction `dir`; how far its ends lie beyond that trim
// edge, in mm, and whether anything dark lies two pixels beside it. None when nothing
// dark lies on the line within `reach_mm`.
struct Stroke {
  double near_mm, far_mm;
  bool beside;
};

std::optional<Stroke> stroke_at(const FinePage& page, bool along_rows, int edge, int from, int dir, double reach_mm) {
  const int start = dir > 0 ? from : from - 1;  // the first pixel past the trim
  const int end = from + dir * static_cast<int>(reach_mm * FinePage::kPxPerMm);
  std::optional<std::pair<int, int>> span;
  for (const int line : {edge - 1, edge}) {
    if (auto found = page.dark_span(along_rows, line, start, end)) {
      if (span) found = std::pair{std::min(span->first, found->first), std::max(span->second, found->second)};
      span = found;
    }
  }
  if (!span) return std::nullopt;
  const int near_px = dir > 0 ? span->first - from : from - (span->second + 1);
  const int far_px = dir > 0 ? span->second + 1 - from : from - span->first;
  const bool beside = page.dark_span(along_rows, edge - 3, start, end) || page.dark_span(along_rows, edge + 2, start, end);
  return Stroke{near_px / FinePage::kPxPerMm, far_px / FinePage::kPxPerMm, beside};
}

// The README's first job, step by step: a 16-page A5 brochure with 3 mm bleed, the A5
// booklet template applied (which sets the crop marks), the sheet changed to A3 for the
// marks to fit around the spread, the plan read and the job exported. On the first sheet
// the two pages meet at the fold at 100 %, each of the spread's four corners carries its
// two strokes on the trim lines, from the distance the Marks screen shows beyond the bleed
// for the length it shows, and nothing is drawn at the fold.
TEST(WindowOperator, TheReadmesFirstBookletIsExportedWithCropMarksOnItsTrimLines) {
  FOLV_SKIP_WITHOUT_WINDOW();
  TempDir dir;
  const double w = 148 * kPointsPerMm, h = 210 * kPointsPerMm, bleed = 3 * kPointsPerMm;
  // Grey over the bleed box, black over the trim: the dark runs of the render are the trims.
  const fs::path input = dir.path() / "brochure.pdf";
  input_fixtures::write_bytes(input, pdf_of(16, w, h, bleed,
                                            fmt::format("0.6 g 0 0 {:.2f} {:.2f} re f 0 g {:.2f} {:.2f} {:.2f} {:.2f} re f",
                                                        w + 2 * bleed, h + 2 * bleed, bleed, bleed, w, h),
                                            true));
  const fs::path output = dir.path() / "booklet.pdf";
  static constexpr char kTemplate[] = "A5 Saddle-Stitch Booklet on A4";
  Json planned, marks;

  const auto page = drive_program(dir.path(), display.name(), [&](WebDriverSession& session) -> Result<Json> {
    // 1. Files.
    if (auto added = add_input(session, input, "brochure.pdf (16 pages)"); !added) return added;
    // 2. Templates: "booklet a5", Apply beside the A5 booklet on A4.
    FOLV_STEP(press(session, "#tab-templates"));
    FOLV_STEP(type_into(session, "#templates input[name=filter]", "booklet a5"));
    auto found = wait_for_page(session, "the A5 booklet template", kPatience, [](const Json& page) {
      const auto& names = page["templates"];
      return std::find(names.begin(), names.end(), Json(kTemplate)) != names.end();
    });
    if (!found) return found;
    FOLV_STEP(press(session, fmt::format("#templates button[aria-label=\"Apply {}\"]", kTemplate)));
    auto applied = wait_for_page(
        session, "the booklet layout", kPatience,
        [](const Json& page) {
          return text_starts_with(page, "template_status", fmt::format("Applied \u201c{}\u201d", kTemplate)) &&
                 text_starts_with(page, "plan", "4 sheets of 297 \u00d7 210 mm, double-sided; 16 pages placed");
        },
        [](const Json& page) {
          return page["template_status"] != "" && !text_starts_with(page, "template_status", "Applied");
        });
    if (!applied) return applied;
    // 3. Layout: Size A3.
    FOLV_STEP(press(session, "#tab-layout"));
    FOLV_STEP(choose(session, "#layout select[name=sheet]", "A3"));
    // 4. The plan.
    auto on_a3 = wait_for_page(session, "the plan on A3", kPatience, [](const Json& page) {
      return text_starts_with(page, "plan", "4 sheets of 420 \u00d7 297 mm, double-sided; 16 pages placed") &&
             page["scale"] == "Pages are placed at 100 %.";
    });
    if (!on_a3) return on_a3;
    planned = *on_a3;
    // The crop marks as the template set them, read from the Marks screen.
    FOLV_STEP(press(session, "#tab-marks"));
    auto shown = session.execute(R"(const path = 'master_front.marks.cut.corner_marks';
return {ticked: document.querySelector(`#marks [data-toggle="${path}"]`).checked,
        length_mm: Number(document.querySelector(`#marks [data-path="${path}.length_pt"]`).value),
        offset_mm: Number(document.querySelector(`#marks [data-path="${path}.offset_pt"]`).value),
        styles: [...document.querySelector('#marks select.line-style').options].map((o) => o.value)};)");
    if (!shown) return shown;
    marks = *shown;
    // 5. Export.
    return export_to(session, output, kPatience);
  });
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(planned["warnings"], Json::array()) << folv::core::write_json(planned);
  ASSERT_EQ(marks["ticked"], true) << "the template sets the crop marks";
  // The choices of a mark's line are the program's, served to the page.
  EXPECT_EQ(marks["styles"], Json::parse(R"(["LCorner", "CrossPlus", "Dashed", "Solid"])"));
  const double offset_mm = marks["offset_mm"].get<double>(), length_mm = marks["length_mm"].get<double>();
  ASSERT_GT(length_mm, 0);
  ASSERT_EQ((*page)["export_status"], "Exported to " + output.string() + ".");
  EXPECT_TRUE(qpdf_checks(output));
  EXPECT_EQ(page_count(output), 8) << "four sheets, front and back";

  const FinePage sheet = render_fine(output, 1, dir.path() / "sheet");
  ASSERT_GT(sheet.grey.width, 0);
  constexpr double px_mm = FinePage::kPxPerMm;
  EXPECT_NEAR(sheet.grey.width / px_mm, 420, 0.2);
  // Across the middle, one run of two A5 trims side by side: the spread meets at the fold.
  const auto across = sheet.runs(true, sheet.grey.height / 2);
  ASSERT_EQ(across.size(), 1u);
  const auto [left, right] = across[0];
  EXPECT_NEAR((right - left) / px_mm, 296, 0.2);
  const auto down = sheet.runs(false, left + static_cast<int>(20 * px_mm));
  ASSERT_EQ(down.size(), 1u);
  const auto [top, bottom] = down[0];
  EXPECT_NEAR((bottom - top) / px_mm, 210, 0.2);

  // Each corner of the spread: a stroke in line with each of its two trim edges.
  const double reach_mm = 3 + offset_mm + length_mm + 5;
  for (const auto& [x_edge, x_dir] : {std::pair{left, -1}, std::pair{right, 1}}) {
    for (const auto& [y_edge, y_dir] : {std::pair{top, -1}, std::pair{bottom, 1}}) {
      for (const bool horizontal : {true, false}) {
        SCOPED_TRACE(fmt::format("{} {} corner, {} stroke", y_dir < 0 ? "top" : "bottom", x_dir < 0 ? "left" : "right",
                                 horizontal ? "horizontal" : "vertical"));
        const auto stroke = horizontal ? stroke_at(sheet, true, y_edge, x_edge, x_dir, reach_mm)
                                       : stroke_at(sheet, false, x_edge, y_edge, y_dir, reach_mm);
        ASSERT_TRUE(stroke) << "no crop mark";
        EXPECT_NEAR(stroke->near_mm, 3 + offset_mm, 0.2) << "starts the mark's distance beyond the 3 mm bleed";
        EXPECT_NEAR(stroke->far_mm, 3 + offset_mm + length_mm, 0.2) << "runs its whole length on the sheet";
        EXPECT_FALSE(stroke->beside) << "lies on the trim line within a pixel";
      }
    }
  }
  // No cut mark at the fold, above or below the spread's bleed.
  const int fold = (left + right) / 2;
  const int bleed_px = static_cast<int>(std::ceil(3 * px_mm)) + 1;
  for (int x = fold - 3; x <= fold + 3; ++x) {
    EXPECT_FALSE(sheet.dark_span(false, x, 0, top - bleed_px)) << x;
    EXPECT_FALSE(sheet.dark_span(false, x, bottom + bleed_px, sheet.grey.height - 1)) << x;
  }
}

// Business cards of 85 × 55 mm, white but for a band in a spot colour across their top
// 15 mm.
constexpr double kCardW = 85 * kPointsPerMm, kCardH = 55 * kPointsPerMm, kBandH = 15 * kPointsPerMm;

std::string card_with_spot_band() {
  const std::string content =
      fmt::format("/Gold cs 1 scn 0 {:.2f} {:.2f} {:.2f} re f", kCardH - kBandH, kCardW, kBandH);
  return input_fixtures::pdf_from_objects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {0:.2f} {1:.2f}] /TrimBox [0 0 {0:.2f} {1:.2f}] "
                  "/Resources << /ColorSpace << /Gold [/Separation /Gold /DeviceCMYK 5 0 R] >> >> /Contents 4 0 R >>",
                  kCardW, kCardH),
      fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content),
      "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>",
  });
}

// Cell `index` of 2 × 4 cards at their own size on a portrait SRA3 sheet without margins
// or gutters, row by row from the top left.
struct CardBox {
  double x, y, w, h;
};

// The cards stand as one block of 2 × 4 without gutters in the middle of the SRA3 sheet,
// which has no margins: no bleed and no marks around them.
CardBox card_cell(int index) {
  const double left = (320 * kPointsPerMm - 2 * kCardW) / 2, bottom = (450 * kPointsPerMm - 4 * kCardH) / 2;
  const int col = index % 2, row = index / 2;
  return {left + col * kCardW, bottom + (3 - row) * kCardH, kCardW, kCardH};
}

// Eight cards by step and repeat on SRA3 from one card, each with a name of a CSV file
// (attached on the data-merge screen) from one field placed in every cell, and the first
// with its record's code as a QR code. The file's spot colour is named in the file list, and the record
// preview shows the first record's sheet as the export prints it.
TEST(WindowOperator, EightCardsOnSra3CarryTheNamesOfTheirDataSourceAndABarcode) {
  FOLV_SKIP_WITHOUT_WINDOW();
  TempDir dir;
  const fs::path input = dir.path() / "card.pdf";
  input_fixtures::write_bytes(input, card_with_spot_band());
  const std::vector<std::string> names = {"Anna Berg",   "Carl Dahl", "Eva Fors",  "Gustav Holm",
                                          "Ida Jansson", "Karl Lund", "Maja Nord", "Olof Persson"};
  std::string csv = "name,code\n";
  for (std::size_t i = 0; i < names.size(); ++i) csv += fmt::format("{},CARD-{}\n", names[i], i + 1);
  const fs::path source = dir.path() / "club members.csv";
  input_fixtures::write_bytes(source, csv);
  const fs::path output = dir.path() / "cards.pdf";
  Json files, merge;

  const auto page = drive_program(dir.path(), display.name(), [&](WebDriverSession& session) -> Result<Json> {
    if (auto added = add_input(session, input, "card.pdf (1 page)"); !added) return added;
    auto spotted = wait_for_page(session, "the file's spot colour", kPatience,
                                 [](const Json& page) { return !page["spots"].empty(); });
    if (!spotted) return spotted;
    files = *spotted;

    FOLV_STEP(press(session, "#tab-layout"));
    FOLV_STEP(choose(session, "#layout select[name=sheet]", "SRA3"));
    FOLV_STEP(choose(session, "#layout select[name=orientation]", "Portrait"));
    FOLV_STEP(choose(session, "#layout select[name=kind]", "step_repeat"));
    FOLV_STEP(type_into(session, "#layout input[name=cols]", "2\uE004"));
    FOLV_STEP(type_into(session, "#layout input[name=rows]", "4\uE004"));
    FOLV_STEP(choose(session, "#layout select[name=scale]", "ActualSize"));
    auto planned = wait_for_page(session, "the eight cards", kPatience, [](const Json& page) {
      return page["plan"] == "1 sheet of 320 \u00d7 450 mm, single-sided; 8 pages placed from 1 source page." &&
             page["scale"] == "Pages are placed at 100 %.";
    });
    if (!planned) return planned;

    constexpr char kStatus[] = "#vdp > .status";
    FOLV_STEP(press(session, "#tab-vdp"));
    FOLV_STEP(type_into(session, "#vdp form.source input[name=source_path]", source.string() + "\uE004"));
    FOLV_STEP(press(session, "#vdp form.source button[name=attach]"));
    auto attached = wait_for_data_merge(session, "the attached source", [&](const Json& shown) {
      return shown["source"] ==
             "Data from " + source.string() + " (CSV (comma-separated), first row names the columns).";
    });
    if (!attached) return attached;
    // In a step-and-repeat merge each record takes the next cell: one field placed in
    // every cell puts a name on each card, the barcode names the first cell alone.
    FOLV_STEP(press(session, "#vdp button[name=add_field]"));
    auto added = wait_for_data_merge(session, "a new field", [](const Json& shown) { return shown["fields"].size() == 1; });
    if (!added) return added;
    const std::string row = "#vdp .vdp-fields li[data-index=\"0\"] ";
    FOLV_STEP(retype_kept(session, row + "input[name=name]", "name", kStatus));
    FOLV_STEP(press(session, row + "input[name=every_cell]"));
    auto every = wait_for_data_merge(session, "the field in every cell", [](const Json& shown) {
      return shown["fields"].size() == 1 && shown["fields"][0]["every_cell"] == true &&
             !shown["fields"][0].contains("cell_index");
    });
    if (!every) return every;
    // 40 × 30 mm from the lower-left corner of the cell's trim lies on the card whether the
    // trim is the card's own or the slot it is centred in.
    FOLV_STEP(retype_kept(session, row + "input[name=\"rect_pt.x\"]", "40", kStatus));
    FOLV_STEP(retype_kept(session, row + "input[name=\"rect_pt.y\"]", "30", kStatus));
    FOLV_STEP(press(session, "#vdp button[name=add_barcode]"));
    auto barcode = wait_for_data_merge(session, "the new barcode",
                                       [](const Json& shown) { return shown["barcodes"].size() == 1; });
    if (!barcode) return barcode;
    FOLV_STEP(retype_kept(session, "#vdp .barcodes input[name=data_source_field]", "code", kStatus));
    FOLV_STEP(retype_kept(session, "#vdp .barcodes input[name=cell_index]", "0", kStatus));
    FOLV_STEP(retype_kept(session, "#vdp .barcodes input[name=\"rect_pt.x\"]",
                          fmt::format("{:g}", card_cell(0).x / kPointsPerMm + 62), kStatus));
    FOLV_STEP(retype_kept(session, "#vdp .barcodes input[name=\"rect_pt.y\"]",
                          fmt::format("{:g}", card_cell(0).y / kPointsPerMm + 3), kStatus));

    FOLV_STEP(press(session, "#vdp form.record button[name=show]"));
    auto previewed = wait_for_data_merge(session, "the first record's preview", [](const Json& shown) {
      return shown["record_picture"].is_array() && shown["record_status"] == "";
    });
    if (!previewed) return previewed;
    merge = *previewed;
    return export_to(session, output, kPatience);
  });
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(files["spots"], Json::array({"Spot colours: Gold"}));
  // The preview is the first record's sheet at 144 dpi: the SRA3 sheet.
  EXPECT_EQ(merge["record_picture"], Json::array({1814, 2551}));
  ASSERT_EQ((*page)["export_status"], "Exported to " + output.string() + ".");
  EXPECT_TRUE(qpdf_checks(output));
  EXPECT_EQ(page_count(output), 1) << "eight records fill the eight cards of one sheet";

  using folv::pdf::testing::quote;
  using folv::pdf::testing::run_tool;
  // The preview shows what the export printed, pixel for pixel at its resolution, and
  // its barcode scans.
  std::vector<fs::path> previews;
  for (const auto& entry : fs::directory_iterator(dir.path() / "data" / "Folvane" / "vdp_previews")) {
    if (entry.path().filename().string().ends_with("_row0.png")) previews.push_back(entry.path());
  }
  ASSERT_EQ(previews.size(), 1u);
  auto preview = decode_image_file(previews.front());
  ASSERT_TRUE(preview) << preview.error();
  auto printed = folv::render::render_with_renderer(output, 1, 144);
  ASSERT_TRUE(printed) << folv::render::render_error_message(std::move(printed.error()));
  ASSERT_EQ(preview->pixels.size(), printed->pixels.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < preview->pixels.size(); ++i) {
    differing += std::abs(int{preview->pixels[i]} - int{printed->pixels[i]}) > 16;
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_EQ(run_tool("zbarimg --nodbus -q --raw " + quote(previews.front())).output, "CARD-1\n");
  const GreyPage sheet = render_grey(output, 1, dir.path() / "sheet");
  ASSERT_GT(sheet.width, 0);
  const double sheet_h = 450 * kPointsPerMm;
  for (int cell = 0; cell < 8; ++cell) {
    SCOPED_TRACE(cell);
    const CardBox card = card_cell(cell);
    // The band across the card's top, white below it and beside the card: at its own size.
    EXPECT_LT(sheet.at(card.x + card.w / 2, card.y + card.h - kBandH / 2), 64);
    EXPECT_GT(sheet.at(card.x + card.w - 4, card.y + card.h / 3), 192);
    // Beside the block (the cards abut each other within it).
    const double beside = cell % 2 == 0 ? card.x - 8 : card.x + card.w + 8;
    EXPECT_GT(sheet.at(beside, card.y + card.h - kBandH / 2), 192);
    // The card's own record, and no other, within the card.
    const std::string text = run_tool(fmt::format("pdftotext -f 1 -l 1 -x {:.0f} -y {:.0f} -W {:.0f} -H {:.0f} {} -",
                                                  card.x, sheet_h - card.y - card.h, card.w, card.h, quote(output)))
                                 .output;
    for (std::size_t other = 0; other < names.size(); ++other) {
      EXPECT_EQ(text.find(names[other]) != std::string::npos, other == static_cast<std::size_t>(cell))
          << names[other] << " in «" << text << "»";
    }
  }
  ASSERT_EQ(
      run_tool(fmt::format("pdftoppm -r 150 -png -singlefile {} {}", quote(output), quote(dir.path() / "sheet150")))
          .status,
      0);
  EXPECT_EQ(run_tool("zbarimg --nodbus -q --raw " + quote(dir.path() / "sheet150.png")).output, "CARD-1\n");
}

// A 2 × 2 n-up as PDF/X-4: cancelled once sheets are being written, which leaves no file,
// then run again to the end. An export that ends before the click lands proves nothing, so
// on a machine fast enough for that the job is tried again with four times the pages.
TEST(WindowOperator, APdfX4ExportCancelledHalfWayLeavesNothingAndRunsToTheEndAfterwards) {
  FOLV_SKIP_WITHOUT_WINDOW();
  TempDir dir;
  const double w = 148 * kPointsPerMm, h = 210 * kPointsPerMm;
  // A dark page under many small light squares, so that writing the sheets takes a while.
  std::string content = fmt::format("0.1 0.1 0.3 rg 0 0 {:.2f} {:.2f} re f 0.9 0.8 0.7 rg", w, h);
  for (int square = 0; square < 3000; ++square) {
    content += fmt::format(" {} {} 1 1 re f", 10 + square % 60 * 6, 10 + square / 60 * 11);
  }
  const fs::path output = dir.path() / "out" / "n-up.pdf";
  fs::create_directories(output.parent_path());
  constexpr int kMostPages = 800 * 4 * 4;
  int pages = 800;
  bool ended_first = false;
  Json cancelled;
  Result<Json> page = std::unexpected(std::string("not run"));
  for (;; pages *= 4) {
    const fs::path input = dir.path() / fmt::format("pages{}.pdf", pages);
    input_fixtures::write_bytes(input, pdf_of(pages, w, h, 0, content));
    ended_first = false;
    const fs::path home = dir.path() / fmt::format("home{}", pages);
    fs::create_directories(home);
    page = drive_program(home, display.name(),
                         [&](WebDriverSession& session) -> Result<Json> {
      if (auto added = add_input(session, input, fmt::format("{} ({} pages)", input.filename().string(), pages));
          !added)
        return added;
      FOLV_STEP(press(session, "#tab-layout"));
      FOLV_STEP(choose(session, "#layout select[name=sheet]", "A3"));
      FOLV_STEP(choose(session, "#layout select[name=kind]", "n_up"));
      FOLV_STEP(type_into(session, "#layout input[name=cols]", "2\uE004"));
      FOLV_STEP(type_into(session, "#layout input[name=rows]", "2\uE004"));
      FOLV_STEP(press(session, "#tab-color"));
      FOLV_STEP(choose(session, "#color select[data-path=\"color.flavour\"]", "PdfX4"));
      auto planned = wait_for_page(session, "the 2 \u00d7 2 plan", kPatience, [&](const Json& page) {
        return text_starts_with(page, "plan", fmt::format("{} sheets of 297 \u00d7 420 mm", pages / 4));
      });
      if (!planned) return planned;

      if (auto started = start_export(session, output); !started) return started;
      // The Cancel button has lain still since the export started: it is clicked as soon as
      // the first sheets are written, without the settling looks of `press`.
      auto cancel = session.find("#export button[name=cancel]");
      if (!cancel) return std::unexpected(cancel.error());
      auto writing = wait_for_page(
          session, "the first sheets written", kPatience,
          [](const Json& page) {
            return page["export_status"].get<std::string>().find(" written, ") != std::string::npos ||
                   text_starts_with(page, "export_status", "Exported to");
          },
          [](const Json& page) { return text_starts_with(page, "export_status", "Export failed"); });
      if (!writing) return writing;
      const auto clicked = text_starts_with(*writing, "export_status", "Exported to")
                               ? Result<void>(std::unexpected(std::string("ended first")))
                               : session.click(*cancel);
      auto stopped = wait_for_page(session, "the end of the cancelled export", kPatience,
                                   [](const Json& page) { return text_starts_with(page, "export_status", "Export"); });
      if (!stopped) return stopped;
      if (text_starts_with(*stopped, "export_status", "Exported to")) {
        ended_first = true;
        return stopped;
      }
      if (!clicked) return std::unexpected(clicked.error());
      cancelled = *stopped;
      if (cancelled["export_status"] != "Export cancelled.") return stopped;

      if (auto started = start_export(session, output); !started) return started;
      return wait_for_page(session, "the end of the export run again", 4 * kPatience, [](const Json& page) {
        return text_starts_with(page, "export_status", "Export") && page["export_status"] != "Export cancelled." &&
               !page["export_running"].get<bool>();
      });
    });
    if (!page || !ended_first || pages >= kMostPages) break;
    fs::remove(output);
  }
  ASSERT_TRUE(page) << page.error();
  ASSERT_FALSE(ended_first) << "the export of " << pages << " pages ended before the Cancel click";
  EXPECT_EQ(cancelled["export_status"], "Export cancelled.");
  EXPECT_FALSE(cancelled["export_running"].get<bool>());
  ASSERT_EQ((*page)["export_status"], "Exported to " + output.string() + ".") << folv::core::write_json(*page);
  EXPECT_TRUE(qpdf_checks(output));
  const int sheets = pages / 4;
  EXPECT_EQ(page_count(output), sheets);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(output.parent_path()))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"n-up.pdf"}) << "no partial file of the cancelled run stays";

  // Each quarter of the first and the last sheet holds a page, dark but for its squares.
  for (const int sheet : {1, sheets}) {
    const GreyPage side = render_grey(output, sheet, dir.path() / fmt::format("sheet{}", sheet));
    ASSERT_GT(side.width, 0);
    const double sw = side.width * 2.0, sh = side.height * 2.0;
    for (const auto& [x, y] : {std::pair{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}}) {
      EXPECT_LT(side.at(sw * x, sh * y), 128) << "sheet " << sheet << " at " << x << ", " << y;
    }
  }
}

// A printer's shift measured on the calibration sheet, kept in its profile and pinned on a
// double-sided job moves the backs of that job's sheets by it; once the printer is
// deleted the job's export is refused in the resolution's words.
TEST(WindowOperator, APrinterCalibratedAndPinnedMovesTheBacksOfTheJobByItsShift) {
  FOLV_SKIP_WITHOUT_WINDOW();
  TempDir dir;
  const double w = 148 * kPointsPerMm, h = 210 * kPointsPerMm;
  const fs::path input = dir.path() / "leaflet.pdf";
  input_fixtures::write_bytes(input, pdf_of(2, w, h, 0, dark_fill(w, h)));
  const fs::path calibration = dir.path() / "calibration.pdf";
  const fs::path plain = dir.path() / "plain.pdf";
  const fs::path shifted = dir.path() / "shifted.pdf";
  const fs::path refused = dir.path() / "refused.pdf";

  const auto page = drive_program(dir.path(), display.name(), [&](WebDriverSession& session) -> Result<Json> {
    if (auto added = add_input(session, input, "leaflet.pdf (2 pages)"); !added) return added;
    FOLV_STEP(press(session, "#tab-layout"));
    FOLV_STEP(choose(session, "#layout select[name=sheet]", "A4"));
    FOLV_STEP(choose(session, "#layout select[name=kind]", "n_up"));
    FOLV_STEP(type_into(session, "#layout input[name=cols]", "1\uE004"));
    FOLV_STEP(type_into(session, "#layout input[name=rows]", "1\uE004"));
    FOLV_STEP(choose(session, "#layout select[name=scale]", "ActualSize"));
    FOLV_STEP(choose(session, "#layout select[name=duplex]", "LongEdge"));
    auto planned = wait_for_page(session, "the double-sided plan", kPatience, [](const Json& page) {
      return text_starts_with(page, "plan", "1 sheet of 210 \u00d7 297 mm, double-sided");
    });
    if (!planned) return planned;
    if (auto done = export_to(session, plain, kPatience); !done) return done;

    FOLV_STEP(press(session, "#open-settings"));
    FOLV_STEP(type_into(session, "#settings input[name=calibration_path]", calibration.string()));
    FOLV_STEP(press(session, "#settings button[name=write_calibration]"));
    auto written = wait_for_page(session, "the calibration sheet", kPatience, [](const Json& page) {
      return page["calibration_status"] != "" && page["calibration_status"] != "Writing\u2026";
    });
    if (!written) return written;
    FOLV_STEP(press(session, "#settings button[name=add_profile]"));
    auto added = wait_for_page(session, "the new printer", kPatience,
                               [](const Json& page) { return page["profiles"].size() == 1; });
    if (!added) return added;
    // The shift first, then the name: the page keeps the printers' changes in the order they
    // were typed, so the name the layout's printer list shows from the store is saved after
    // the shift. Each is typed over its field's text, as an operator does, so that the field
    // keeps the focus (and the page leaves it alone) while the store is read again.
    FOLV_STEP(retype(session, "#settings ul.profiles input[name=shift_x]", "5"));
    FOLV_STEP(retype(session, "#settings ul.profiles input[name=name]", "Press 2"));
    auto kept = wait_for_page(session, "the printer's shift and name kept", kPatience, [](const Json& page) {
      return page["profiles_status"] == "" && page["layout_printers"] == Json::array({"Default: none", "Press 2"}) &&
             page["shifts"] == Json::array({"5"}) && page["printers"] == Json::array({"Press 2"});
    });
    if (!kept) return kept;
    const std::string id = (*kept)["profiles"][0].get<std::string>();
    FOLV_STEP(press(session, "#settings button[name=close]"));
    FOLV_STEP(choose(session, "#layout select[name=printer_profile]", id));
    if (auto done = export_to(session, shifted, kPatience); !done) return done;

    FOLV_STEP(press(session, "#open-settings"));
    FOLV_STEP(press(session, "#settings ul.profiles button[name=delete]"));
    auto deleted = wait_for_page(session, "the printer deleted", kPatience,
                                 [](const Json& page) { return page["profiles"].empty(); });
    if (!deleted) return deleted;
    FOLV_STEP(press(session, "#settings button[name=close]"));
    return export_to(session, refused, kPatience);
  });
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ((*page)["calibration_status"], "Calibration sheet written to " + calibration.string() + ".");
  EXPECT_TRUE(qpdf_checks(calibration));
  EXPECT_EQ(page_count(calibration), 2);
  const GreyPage back = render_grey(calibration, 2, dir.path() / "calibration-back");
  ASSERT_GT(back.width, 0);
  EXPECT_LT(static_cast<unsigned char>(*std::min_element(
                back.pixels.begin(), back.pixels.end(),
                [](char a, char b) { return static_cast<unsigned char>(a) < static_cast<unsigned char>(b); })),
            200)
      << "the back carries the calibration drawing";

  for (const fs::path& pdf : {plain, shifted}) {
    EXPECT_TRUE(qpdf_checks(pdf)) << pdf;
    EXPECT_EQ(page_count(pdf), 2) << pdf;
  }
  const double middle = 297 * kPointsPerMm / 2;
  const double plain_front = first_dark_x(render_grey(plain, 1, dir.path() / "plain-front"), middle);
  const double plain_back = first_dark_x(render_grey(plain, 2, dir.path() / "plain-back"), middle);
  const double shifted_back = first_dark_x(render_grey(shifted, 2, dir.path() / "shifted-back"), middle);
  ASSERT_GT(plain_front, 0);
  EXPECT_NEAR(plain_back, plain_front, 2.5) << "without a printer the back lies on the front";
  EXPECT_NEAR(shifted_back - plain_back, 5 * kPointsPerMm, 3) << "the pinned printer moves the back 5 mm right";

  const std::string status = (*page)["export_status"].get<std::string>();
  EXPECT_TRUE(status.starts_with("Export failed: pinned printer profile ") &&
              status.ends_with(" does not exist in the printer profile store"))
      << status;
  EXPECT_FALSE(fs::exists(refused));
}

}  // namespace
}  // namespace folvane::testing
