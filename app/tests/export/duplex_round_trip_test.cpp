// The printer's shift measured as the calibration sheet says and entered: a printer that
// lays its backs 2 mm right and 1 mm up of where the file puts them (in the back page's own
// frame, where the export applies the shift) prints the calibration sheet; its back is read
// as its text says, from the back with the front's cross seen through the sheet; the value
// read is entered in a profile pinned on a double-sided job; printed by the same printer,
// the job's back lands on its front within 0.1 mm, for either turn of the sheet.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/command_harness.hpp"
#include "export/press_render.hpp"
#include "folv/core/text.hpp"
#include "folvane/export/duplex_calibration.hpp"
#include "folvane/files/file_bytes.hpp"
#include "inputs/inputs_fixtures.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
namespace core = folv::core;
using core::Json;
using testing::kMm;

constexpr double kReadDpi = 600;
constexpr double kA4w = 210 * kMm, kA4h = 297 * kMm;

struct Point {
  double x = 0, y = 0;  // pt, y up from the page's bottom
};

// The printer's own error, in the back page's frame.
constexpr Point kMisregistration{2 * kMm, 1 * kMm};

// The calibration sheet as that printer prints it: its back moved by the misregistration.
std::string printed_calibration(double w, double h) {
  const std::string marks = calibration_content(w, h);
  const std::string front = marks + '\n' + calibration_text(h, false);
  const std::string back = fmt::format("q 1 0 0 1 {} {} cm\n{}\n{}\nQ", core::text::fixed(kMisregistration.x, 4),
                                       core::text::fixed(kMisregistration.y, 4), marks, calibration_text(h, true));
  const auto stream = [](const std::string& content) {
    return fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content);
  };
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Contents {} 0 R >>";
  return folv::pdf::testing::pdf_from_objects(
      {"<< /Type /Catalog /Pages 2 0 R >>",
       "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources << /Font << /F1 7 0 R >> >> >>",
       fmt::format(fmt::runtime(page), core::text::fixed(w, 4), core::text::fixed(h, 4), 5),
       fmt::format(fmt::runtime(page), core::text::fixed(w, 4), core::text::fixed(h, 4), 6), stream(front),
       stream(back), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
}

// Where the calibration cross of a rendered page stands: the column and the row darkest
// over the page's whole height and width (the dashed centre lines), to a part of a pixel.
Point cross_centre(const testing::Picture& pic) {
  const auto centre = [](const std::vector<int>& counts) {
    const auto most = std::ranges::max_element(counts);
    const auto at = static_cast<int>(most - counts.begin());
    double sum = 0, weight = 0;
    for (int i = std::max(at - 3, 0); i <= std::min(at + 3, static_cast<int>(counts.size()) - 1); ++i) {
      if (counts[i] * 2 < *most) continue;
      sum += (i + 0.5) * counts[i];
      weight += counts[i];
    }
    return sum / weight;
  };
  std::vector<int> columns(pic.w), rows(pic.h);
  for (int y = 0; y < pic.h; ++y) {
    for (int x = 0; x < pic.w; ++x) {
      if (!pic.dark_px(x, y)) continue;
      ++columns[x];
      ++rows[y];
    }
  }
  const double px = pic.pixel_pt;
  return {centre(columns) * px, pic.h * px - centre(rows) * px};
}

// Seen through the sheet from the back, where a point of the front lies in the back's
// frame: the sheet turned about its vertical axis or its horizontal one.
Point seen_from_back(Point front, core::Size sheet, core::Duplex turn) {
  const bool about_vertical = (sheet.w <= sheet.h) != (turn == core::Duplex::ShortEdge);
  return about_vertical ? Point{sheet.w - front.x, front.y} : Point{front.x, sheet.h - front.y};
}

// The trim of the black page in the middle of a rendered side: its left, right, bottom and
// top edges in pt, from the longest dark runs through the page's middle.
struct Edges {
  double left = 0, right = 0, bottom = 0, top = 0;
};
Edges page_edges(const testing::Picture& pic) {
  const auto longest = [](const std::vector<std::pair<int, int>>& runs) {
    return *std::ranges::max_element(runs, {}, [](const auto& r) { return r.second - r.first; });
  };
  const double px = pic.pixel_pt;
  const auto [x0, x1] = longest(pic.runs(pic.h / 2));
  const auto [y0, y1] = longest(pic.column_runs(pic.w / 2));
  return {x0 * px, x1 * px, pic.h * px - y1 * px, pic.h * px - y0 * px};
}

TEST(DuplexRoundTrip, TheShiftReadAsTheSheetSaysBringsTheBackOntoTheFrontForEitherTurn) {
  input_fixtures::TempDir dir;
  input_fixtures::ScopedEnv data_home{"XDG_DATA_HOME", dir.path().string()};
  testing::CommandHarness harness;

  // The sheet the command writes is the one the printer prints.
  const fs::path written = dir.path() / "calibration.pdf";
  ASSERT_TRUE(harness.call("duplex_calibration_export",
                           {{"sheetWidthPt", kA4w}, {"sheetHeightPt", kA4h}, {"outputPath", written.string()}}));
  const std::string bytes = *read_file_bytes(written);
  ASSERT_NE(bytes.find(calibration_content(kA4w, kA4h) + '\n' + calibration_text(kA4h, true)), std::string::npos);
  const fs::path printed = dir.path() / "printed calibration.pdf";
  input_fixtures::write_bytes(printed, printed_calibration(kA4w, kA4h));

  const fs::path input = testing::write_solid_pdf(dir.path() / "a5.pdf", 2, 148 * kMm, 210 * kMm);
  std::size_t exports = 0;
  for (const core::Duplex turn : {core::Duplex::LongEdge, core::Duplex::ShortEdge}) {
    SCOPED_TRACE(core::debug_text(turn));
    const core::Size a4{kA4w, kA4h};
    // Read as the back says: from the back, the front's cross seen through, to the right and up.
    const Point back_cross = cross_centre(testing::render_grey(printed, dir.path(), 2, kReadDpi));
    const Point front_cross = seen_from_back(cross_centre(testing::render_grey(printed, dir.path(), 1, kReadDpi)), a4, turn);
    const Point read{front_cross.x - back_cross.x, front_cross.y - back_cross.y};
    EXPECT_NEAR(read.x, -kMisregistration.x, 0.1 * kMm);
    EXPECT_NEAR(read.y, -kMisregistration.y, 0.1 * kMm);

    // The value read, to the 0.1 mm the ticks give, entered in a profile pinned on the job.
    const auto entered = [](double pt) { return std::round(pt / kMm * 10) / 10 * kMm; };
    const std::string profile = core::Ulid::generate().to_string();
    // The printer adds its own error to whatever the file says: printing the export whose
    // backs the profile moved is exporting with the profile's shift plus that error.
    ASSERT_TRUE(harness.call("printer_profile_save",
                             {{"profile",
                               {{"id", profile},
                                {"name", "Press"},
                                {"duplex_shift_x_pt", entered(read.x) + kMisregistration.x},
                                {"duplex_shift_y_pt", entered(read.y) + kMisregistration.y}}}}));
    const std::string job = harness.job_with_input(input);
    const Json patch = {
        {"sheet", {{"library", "IsoA"}, {"name", "A4"}, {"width_pt", kA4w}, {"height_pt", kA4h}}},
        {"orientation", "Portrait"},
        {"imposition", {{"kind", {{"type", "n_up"}, {"cols", 1}, {"rows", 1}}}}},
        {"duplex", core::debug_text(turn)},
        {"printer_profile", profile}};
    ASSERT_TRUE(harness.call("job_set", {{"id", job}, {"patch", {{"merge_patch_json", patch.dump()}}}}));
    const fs::path out = dir.path() / fmt::format("job-{}.pdf", core::debug_text(turn));
    ASSERT_EQ(*harness.call("job_export", {{"id", job},
                                           {"opts", {{"output_path", out.string()}, {"flavour", "Pdf17"}}},
                                           {"exportId", core::Ulid::generate().to_string()}}),
              "null");
    ASSERT_TRUE(harness.events().wait_for_final(std::chrono::seconds(120), ++exports));
    ASSERT_TRUE(fs::exists(out));

    const Edges front = page_edges(testing::render_grey(out, dir.path(), 1, kReadDpi));
    const Edges back = page_edges(testing::render_grey(out, dir.path(), 2, kReadDpi));
    // The front's trim seen from the back.
    const Point a = seen_from_back({front.left, front.bottom}, a4, turn);
    const Point b = seen_from_back({front.right, front.top}, a4, turn);
    EXPECT_NEAR(std::min(a.x, b.x), back.left, 0.1 * kMm);
    EXPECT_NEAR(std::max(a.x, b.x), back.right, 0.1 * kMm);
    EXPECT_NEAR(std::min(a.y, b.y), back.bottom, 0.1 * kMm);
    EXPECT_NEAR(std::max(a.y, b.y), back.top, 0.1 * kMm);
  }
}

}  // namespace
}  // namespace folvane
