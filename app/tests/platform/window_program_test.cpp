// The installed program, started by a WebDriver server and driven through its page the
// way a user would: add files by their paths, set the job up on the page's screens, type
// an output path and export, then look at the file written and at the program's log.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <folv/core/json.hpp>

#include "fixtures.hpp"
#include "inputs/inputs_fixtures.hpp"
#include "platform/program_driver.hpp"
#include "previews/hostile_files.hpp"
#include "platform/webdriver_client.hpp"
#include "platform/window_harness.hpp"
#include "temp_dir.hpp"

namespace folvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using folv::core::Json;

TEST(WindowProgram, AUserAddsAFileAndExportsItInTheInstalledProgram) {
  TestDisplay display;
  FOLV_SKIP_WITHOUT(!display.name().empty(), "no X display and no Xvfb");
  FOLV_SKIP_WITHOUT(on_path("WebKitWebDriver"), "no WebKitWebDriver on PATH (package webkit2gtk-driver)");

  TempDir dir;
  const fs::path input = dir.path() / "two pages.pdf";
  input_fixtures::write_bytes(
      input, input_fixtures::pdf_with_pages({input_fixtures::a4_page, input_fixtures::a4_page}));
  const fs::path output = dir.path() / "out" / "imposed.pdf";
  fs::create_directories(output.parent_path());

  const auto page = drive_program(dir.path(), display.name(), [&](WebDriverSession& session) -> Result<Json> {
    if (auto added = add_input(session, input, "two pages.pdf (2 pages)"); !added) return added;
    return export_to(session, output, kPatience);
  });
  ASSERT_TRUE(page) << page.error();

  EXPECT_EQ((*page)["export_status"], "Exported to " + output.string() + ".");
  ASSERT_TRUE(fs::exists(output));
  EXPECT_EQ(std::system(fmt::format("qpdf --check '{}' >/dev/null", output.string()).c_str()), 0);

  std::vector<std::string> logs;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir.path() / "data" / "Folvane" / "logs", ignored)) {
    logs.push_back(entry.path().filename().string());
  }
  EXPECT_TRUE(
      std::any_of(logs.begin(), logs.end(), [](const std::string& name) { return name.starts_with("folvane"); }))
      << "log folder holds: " << fmt::format("{}", fmt::join(logs, ", "));
}

// A content bomb added through the page is refused at once, its page and the budget named
// in the Files panel, and the program answers on: the next file added shows its first page.
TEST(WindowProgram, AFileNoRendererCanDrawIsRefusedWhenAddedAndTheProgramWorksOn) {
  TestDisplay display;
  FOLV_SKIP_WITHOUT(!display.name().empty(), "no X display and no Xvfb");
  FOLV_SKIP_WITHOUT(on_path("WebKitWebDriver"), "no WebKitWebDriver on PATH (package webkit2gtk-driver)");

  TempDir dir;
  const fs::path bomb = dir.path() / "lzw-bomb.pdf";
  input_fixtures::write_bytes(bomb, lzw_bomb_pdf());
  const fs::path fine = dir.path() / "fine.pdf";
  input_fixtures::write_bytes(fine, input_fixtures::pdf_with_pages({input_fixtures::letter_page}));

  Json refused;
  const auto page = drive_program(dir.path(), display.name(), [&](WebDriverSession& session) -> Result<Json> {
    auto job = wait_for_page(
        session, "job", kPatience, [](const Json& page) { return page["job"] == ""; },
        [](const Json& page) { return text_starts_with(page, "job", "No job"); });
    if (!job) return job;
    const auto started = std::chrono::steady_clock::now();
    FOLV_STEP(type_into(session, "#inputs input[name=path]", bomb.string()));
    FOLV_STEP(press(session, "#inputs button[name=add]"));
    auto said = wait_for_page(session, "the refusal", kPatience, [](const Json& page) {
      return page["input_status"] != "" && page["input_status"] != "Adding\u2026";
    });
    if (!said) return said;
    refused = *said;
    refused["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Kept to be looked at: the window's picture once it has painted the refusal.
    if (const char* keep = std::getenv("FOLVANE_TEST_SCREENSHOTS")) {
      std::this_thread::sleep_for(1s);
      if (auto png = session.screenshot(); png) input_fixtures::write_bytes(fs::path(keep) / "bomb-refused.png", *png);
    }
    FOLV_STEP(type_into(session, "#inputs input[name=path]", fine.string()));
    FOLV_STEP(press(session, "#inputs button[name=add]"));
    return wait_for_page(session, "the next file's first page", kPatience, [](const Json& page) {
      return page["inputs"] == Json::array({"fine.pdf (1 page)"}) && page["thumbnails"] == 1;
    });
  });
  ASSERT_TRUE(page) << page.error();
  const std::string status = refused["input_status"];
  EXPECT_NE(status.find(fmt::format("page 1 of {}: decoded data exceeds the 1536 MiB", bomb.string())),
            std::string::npos)
      << status;
  EXPECT_EQ(refused["inputs"], Json::array()) << folv::core::write_json(refused);
  EXPECT_LT(refused["seconds"].get<double>(), 10);
}

// A5 pages with 3 mm of bleed around their trim box.
constexpr double kTrimW = 148 * kPointsPerMm, kTrimH = 210 * kPointsPerMm, kBleed = 3 * kPointsPerMm;
constexpr double kSquare = 100;

// `count` A5 pages, white but for a black square inside the trim: at the lower-left corner
// on odd pages, at the upper-right corner on even ones.
std::string booklet_pages(int count) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int page = 1; page <= count; ++page) {
    const int object = static_cast<int>(objects.size()) + 1;
    kids += fmt::format("{} 0 R ", object);
    objects.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {:.2f} {:.2f}] /TrimBox [{:.2f} {:.2f} {:.2f} {:.2f}] "
        "/Resources << >> /Contents {} 0 R >>",
        kTrimW + 2 * kBleed, kTrimH + 2 * kBleed, kBleed, kBleed, kBleed + kTrimW, kBleed + kTrimH, object + 1));
    const double x = page % 2 == 1 ? kBleed : kBleed + kTrimW - kSquare;
    const double y = page % 2 == 1 ? kBleed : kBleed + kTrimH - kSquare;
    const std::string content = fmt::format("0 g {:.2f} {:.2f} {} {} re f", x, y, kSquare, kSquare);
    objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, count);
  return input_fixtures::pdf_from_objects(objects);
}

// An operator's booklet, set up on the page's screens alone: 16 A5 pages with 3 mm of
// bleed, saddle-stitched on A4 with crop marks. The plan stands beside the settings, its
// warning about the marks given once for all the sheets it concerns.
TEST(WindowProgram, AnOperatorImposesAnA5BookletOnA4ThroughThePage) {
  TestDisplay display;
  FOLV_SKIP_WITHOUT(!display.name().empty(), "no X display and no Xvfb");
  FOLV_SKIP_WITHOUT(on_path("WebKitWebDriver"), "no WebKitWebDriver on PATH (package webkit2gtk-driver)");

  TempDir dir;
  const fs::path input = dir.path() / "booklet.pdf";
  input_fixtures::write_bytes(input, booklet_pages(16));
  const fs::path output = dir.path() / "booklet imposed.pdf";

  const auto page = drive_program(dir.path(), display.name(), [&](WebDriverSession& session) -> Result<Json> {
    if (auto added = add_input(session, input, "booklet.pdf (16 pages)"); !added) return added;
    FOLV_STEP(press(session, "#tab-layout"));
    FOLV_STEP(choose(session, "#layout select[name=sheet]", "A4"));
    FOLV_STEP(choose(session, "#layout select[name=kind]", "booklet"));
    FOLV_STEP(choose(session, "#layout select[name=binding]", "SaddleStitch"));
    FOLV_STEP(choose(session, "#layout select[name=bleed_mode]", "Symmetric"));
    // Tab leaves the field, which is when the page sends the value.
    FOLV_STEP(type_into(session, "#layout input[name=bleed_all]", "3\uE004"));
    auto planned = wait_for_page(
        session, "the booklet's plan", kPatience,
        [](const Json& page) {
          return page["plan"] == "4 sheets of 297 \u00d7 210 mm, double-sided; 16 pages placed." &&
                 page["bleed"] == "3";
        },
        [](const Json& page) { return page["layout_status"] != ""; });
    if (!planned) return planned;
    FOLV_STEP(press(session, "#tab-marks"));
    FOLV_STEP(press(session, "#marks input[data-toggle=\"master_front.marks.cut.corner_marks\"]"));
    auto marked = wait_for_page(
        session, "the crop marks in the plan", kPatience,
        [](const Json& page) {
          // A5 pages with 3 mm of bleed on all sides outgrow A4: both are said.
          return page["warnings"] ==
                 Json::array({"Sheets 1\u20134: the pages with their bleed reach beyond the margins, or off the sheet.",
                              "Sheets 1\u20134: the printer's marks do not fit on the sheet."});
        },
        [](const Json& page) { return page["marks_status"] != ""; });
    if (!marked) return marked;
    return export_to(session, output, kPatience);
  });
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ((*page)["export_status"], "Exported to " + output.string() + ".");
  EXPECT_EQ(std::system(fmt::format("qpdf --check '{}' >/dev/null", output.string()).c_str()), 0);

  // Sheet 1's front holds the outer spread: page 16 on the left, page 1 on the right, each
  // at its own size, meeting at the fold in the middle of the landscape A4 sheet.
  const auto render = folv::pdf::testing::run_tool(fmt::format("pdftoppm -r 36 -gray -f 1 -l 1 -singlefile {} {}",
                                                               folv::pdf::testing::quote(output),
                                                               folv::pdf::testing::quote(dir.path() / "front")));
  ASSERT_EQ(render.status, 0) << render.output;
  const std::string front = input_fixtures::read_bytes(dir.path() / "front.pgm");
  const double sheet_w = 297 * kPointsPerMm, sheet_h = 210 * kPointsPerMm, half = sheet_w / 2;
  const double left_page = half - kTrimW, right_page = half, near = kSquare / 2;
  EXPECT_LT(grey_at(front, left_page + kTrimW - near, sheet_h - near), 64)
      << "page 16's square, upper right of the left half";
  EXPECT_GT(grey_at(front, left_page + near, near), 192) << "page 16 has no square at its lower left";
  EXPECT_LT(grey_at(front, right_page + near, near), 64) << "page 1's square, lower left of the right half";
  EXPECT_GT(grey_at(front, right_page + kTrimW - near, sheet_h - near), 192)
      << "page 1 has no square at its upper right";
  const auto pages =
      folv::pdf::testing::run_tool(fmt::format("qpdf --show-npages {}", folv::pdf::testing::quote(output)));
  EXPECT_EQ(pages.output, "8\n") << "four sheets, front and back";
}

}  // namespace
}  // namespace folvane::testing
