/*
 * Checks the duplex calibration sheet at three levels: the drawing operators of its marks, the PDF
 * written from them, and the command that exports it. The first two tests pin the output of
 * calibration_content to known numbers; the file test then uses that function to say what the PDF
 * must hold, so it relies on them for the marks themselves. The file test also runs pdftotext,
 * qpdf and pdftoppm, which must be installed. Files go to a temporary directory of the test that
 * writes them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/command_harness.hpp"
#include "fixtures.hpp"
#include "folvane/export/duplex_calibration.hpp"
#include "folvane/files/file_bytes.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;

// Splits at line feeds and keeps the piece after the last one even when it is empty, so text
// ending in a line feed gives one more, empty line. The counts and indices below rest on this.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  out.push_back(text.substr(start));
  return out;
}

TEST(DuplexCalibration, ContentOfALetterSheet) {
  const std::string content = calibration_content(612, 792);
  const auto lines = lines_of(content);
  // This must stop the test on failure: the ranges of 20 and 8 lines taken below would reach
  // outside a shorter vector.
  ASSERT_EQ(lines.size(), 166u);
  // The centre is at 612 / 2 = 306 and 792 / 2 = 396. The solid arms reach 10 mm (28.346 pt) to
  // either side, so from 306 - 28.346 = 277.654. The first tick stands 0.5 mm (1.417 pt) right of
  // the centre and reaches 1.5 mm (4.252 pt) up and down.
  const std::vector<std::string> head = {"q",
                                         "0 0 0 1 K",
                                         "0.25 w",
                                         "[3 3] 0 d",
                                         "0 396 m",
                                         "612 396 l",
                                         "S",
                                         "306 0 m",
                                         "306 792 l",
                                         "S",
                                         "[] 0 d",
                                         "277.65353 396 m",
                                         "334.34647 396 l",
                                         "S",
                                         "306 367.65353 m",
                                         "306 424.34647 l",
                                         "S",
                                         "307.41733 391.74802 m",
                                         "307.41733 400.25198 l",
                                         "S"};
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + head.size()), head);
  // The last corner square has sides of 5 mm (14.173 pt): 612 - 14.173 = 597.827 and 792 - 14.173
  // = 777.827. Q closes the q of the first line, and no line feed follows it.
  const std::vector<std::string> tail = {
      "S", "597.8268 777.8268 m", "612 777.8268 l", "612 792 l", "597.8268 792 l", "h", "S", "Q"};
  EXPECT_EQ(std::vector<std::string>(lines.end() - tail.size(), lines.end()), tail);
  // The total size also covers the lines between head and tail, which are not compared one by one.
  EXPECT_EQ(content.size(), 2225u);
}

TEST(DuplexCalibration, OddSheetSizes) {
  // The marks keep their size on a sheet smaller than they are: the arm runs from 0.5 - 28.346 to
  // 0.5 + 28.346, and a corner square begins at 1 - 14.173 = -13.173.
  const auto tiny = lines_of(calibration_content(1, 1));
  EXPECT_EQ(tiny[11], "-27.846457 0.5 m");
  EXPECT_EQ(tiny[12], "28.846457 0.5 l");
  EXPECT_NE(std::ranges::find(tiny, "-13.173228 0 m"), tiny.end());
  // Half of 11109.6875 is 5554.84375, which is expected with four decimals as 5554.8438.
  const auto wide = lines_of(calibration_content(11109.6875, 500));
  EXPECT_EQ(wide[5], "11109.6875 250 l");
  EXPECT_EQ(wide[7], "5554.8438 0 m");
  EXPECT_EQ(wide[8], "5554.8438 500 l");
}

TEST(DuplexCalibration, FileStructureAndRender) {
  folv::pdf::testing::TempDir dir;
  const fs::path out = dir / "duplex.pdf";
  ASSERT_TRUE(write_calibration_pdf(612, 792, out));
  const std::string bytes = *read_file_bytes(out);
  EXPECT_TRUE(bytes.starts_with("%PDF-1.7\n%\xBB\xAD\xC0\xDE\n"));
  EXPECT_TRUE(bytes.ends_with("\n%%EOF"));
  EXPECT_EQ(bytes.find("/ID"), std::string::npos);
  // There is no trailer keyword because the cross-reference is a stream, whose own dictionary does
  // the trailer's work.
  EXPECT_EQ(bytes.find("trailer"), std::string::npos);
  EXPECT_NE(bytes.find("/MediaBox [0 0 612 792]"), std::string::npos);
  // Each side's marks, then what it says: the back how the shift is read on it.
  for (const bool back : {false, true}) {
    // Finding the text unchanged behind its own length shows both that the stream is not
    // compressed and that /Length is right.
    const std::string content = calibration_content(612, 792) + '\n' + calibration_text(792, back);
    EXPECT_NE(bytes.find(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content)),
              std::string::npos);
  }
  EXPECT_NE(calibration_text(792, true).find("(Hold the sheet to the light, this side towards you,) Tj"),
            std::string::npos);
  // The back's text reads as written, its brackets too.
  auto text = folv::pdf::testing::run_tool(fmt::format("pdftotext -f 2 -l 2 {} -", folv::pdf::testing::quote(out)));
  ASSERT_EQ(text.status, 0) << text.output;
  EXPECT_NE(text.output.find("(ticks every 0.5 mm): right is + x, up is + y."), std::string::npos) << text.output;
  // startxref names object 8, and each object's offset stands where "N 0 obj" begins.
  const std::size_t sx = bytes.rfind("startxref\n");
  // The 10 skips "startxref" and its line feed; stoul stops at the end of the number.
  const std::size_t xref = std::stoul(bytes.substr(sx + 10));
  EXPECT_EQ(bytes.compare(xref, 8, "8 0 obj\n"), 0);
  const std::size_t data = bytes.find("stream\n", xref) + 7;
  for (int n = 1; n <= 8; ++n) {
    // A row has 7 bytes: the type, 1 for an object at an offset, then four bytes of offset, high
    // byte first, and two more. The first row belongs to object 1, hence n - 1.
    const auto* row = reinterpret_cast<const unsigned char*>(bytes.data() + data + (n - 1) * 7);
    EXPECT_EQ(row[0], 1);
    // The top byte is widened before its shift, since 24 places could overflow an int; the others
    // fit.
    const std::size_t offset = (std::size_t{row[1]} << 24) | (row[2] << 16) | (row[3] << 8) | row[4];
    EXPECT_EQ(bytes.substr(offset, 7), fmt::format("{} 0 obj", n)) << n;
  }
  auto check = folv::pdf::testing::run_tool("qpdf --check " + folv::pdf::testing::quote(out));
  // qpdf exits with a status other than 0 for warnings too, so those also fail the test.
  EXPECT_EQ(check.status, 0) << check.output;
  // The cross's centre is dark in both pages' renders.
  auto render = folv::pdf::testing::run_tool(
      fmt::format("pdftoppm -r 72 -gray {} {}", folv::pdf::testing::quote(out), folv::pdf::testing::quote(dir / "p")));
  ASSERT_EQ(render.status, 0) << render.output;
  for (const char* page : {"p-1.pgm", "p-2.pgm"}) {
    const std::string pgm = *read_file_bytes(dir / page);
    // At 72 dpi a point is a pixel and a grey pixel is a byte, so the last 612 * 792 bytes are the
    // picture, whatever the header's length.
    const std::size_t pixels = pgm.size() - 612 * 792;
    unsigned darkest = 255;  // on the arm, a thin line spread over the rows around it
    // Column 326 is 20 pt right of the centre, within the solid arm, which ends at 334.
    for (std::size_t row = 394; row <= 398; ++row)
      darkest = std::min<unsigned>(darkest, static_cast<unsigned char>(pgm[pixels + row * 612 + 306 + 20]));
    EXPECT_LT(darkest, 250u) << page;
    EXPECT_EQ(static_cast<unsigned char>(pgm[pixels + 300 * 612 + 200]), 255) << page;  // off every line
  }
  // Writing must leave no temporary file beside the finished one.
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();
}

TEST(DuplexCalibration, CommandRefusalsInOrderAndReplyAsSent) {
  folv::pdf::testing::TempDir dir;
  testing::CommandHarness harness;
  const std::string target = (dir / "Sheet.PDF").string();
  const auto args = [&](double w, double h, const std::string& path) {
    return folv::core::Json{{"sheetWidthPt", w}, {"sheetHeightPt", h}, {"outputPath", path}};
  };
  const std::string size_error = "Sheet dimensions must be between 1 and 20000 points";
  // Just outside either limit, for the width and for the height.
  for (auto [w, h] : std::vector<std::pair<double, double>>{{0.999, 10}, {20000.001, 10}, {10, 0.999}, {10, 20000.001}})
    EXPECT_EQ(harness.error("duplex_calibration_export", args(w, h, target)), size_error) << w << " " << h;
  // Both the size and the path are wrong here; the size is reported, so it is checked first.
  EXPECT_EQ(harness.error("duplex_calibration_export", args(0, 10, "relative.pdf")), size_error);
  EXPECT_EQ(harness.error("duplex_calibration_export", args(10, 10, "relative.pdf")),
            "Output path must be absolute: relative.pdf");
  EXPECT_TRUE(
      harness.error("duplex_calibration_export", {{"sheetWidthPt", "a"}, {"sheetHeightPt", 1}, {"outputPath", target}})
          .starts_with("invalid args `sheetWidthPt` for command `duplex_calibration_export`: "));
  {
    // An older file stands at the target, which the export must replace.
    std::FILE* f = std::fopen((dir / "Sheet.PDF").c_str(), "wb");
    std::fputs("old", f);
    std::fclose(f);
  }
  // The limits themselves are accepted. The reply is the path as a JSON string, its upper-case
  // extension kept.
  for (auto [w, h] : std::vector<std::pair<double, double>>{{1, 1}, {20000, 20000}, {11109.6875, 500}})
    EXPECT_EQ(harness.call("duplex_calibration_export", args(w, h, target)).value_or("error"), "\"" + target + "\"");
  EXPECT_TRUE(read_file_bytes(target)->starts_with("%PDF-1.7"));
}

}  // namespace
}  // namespace folvane
