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
#include "platform/webdriver_client.hpp"
#include "platform/window_harness.hpp"
#include "temp_dir.hpp"

namespace folvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using folv::core::Json;

bool on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  for (std::string_view rest = path; !rest.empty();) {
    const std::string_view folder = rest.substr(0, rest.find(':'));
    rest.remove_prefix(std::min(rest.size(), folder.size() + 1));
    if (!folder.empty() && ::access((fs::path(folder) / program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// This process's environment with the display and throw-away home folders of the test,
// and automation allowed; the WebDriver server passes it on to the program.
std::vector<std::string> program_environment(const fs::path& home, const std::string& display) {
  const std::vector<std::string> own = {
      "DISPLAY=" + display,
      "HOME=" + home.string(),
      "XDG_DATA_HOME=" + (home / "data").string(),
      "XDG_CACHE_HOME=" + (home / "cache").string(),
      "XDG_CONFIG_HOME=" + (home / "config").string(),
      "FOLVANE_AUTOMATION=1",
  };
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::string_view name = text.substr(0, text.find('='));
    const bool replaced = name == "WAYLAND_DISPLAY" || std::any_of(own.begin(), own.end(), [&](const std::string& o) {
                            return o.starts_with(name) && o.size() > name.size() && o[name.size()] == '=';
                          });
    if (!replaced) env.emplace_back(text);
  }
  env.insert(env.end(), own.begin(), own.end());
  return env;
}

// The end of the output of the server and the program, for a failure message.
std::string output_tail(const fs::path& log) {
  const std::string text = input_fixtures::read_bytes(log);
  constexpr std::size_t kTail = 4000;
  return "\n--- output of the WebDriver server and the program ---\n" +
         (text.size() > kTail ? "…" + text.substr(text.size() - kTail) : text);
}

// What the page shows.
constexpr char kProbe[] = R"(return {
  job: document.getElementById('status')?.textContent ?? null,
  inputs: [...document.querySelectorAll('#inputs .file-name')].map((item) => item.textContent),
  input_status: document.querySelector('#inputs .status')?.textContent ?? null,
  plan: document.querySelector('#plan .summary')?.textContent ?? null,
  warnings: [...document.querySelectorAll('#plan .warnings li')].map((item) => item.textContent),
  layout_status: document.querySelector('#layout .status')?.textContent ?? null,
  marks_status: document.querySelector('#marks .status')?.textContent ?? null,
  bleed: document.querySelector('#layout [name=bleed_all]')?.value ?? null,
  export_status: document.querySelector('#export .status')?.textContent ?? null,
};)";

// How long any one step may take on a loaded machine; waits end as soon as their
// condition holds, so this only bounds a step that never comes.
constexpr std::chrono::seconds kPatience{120};

bool text_starts_with(const Json& page, const char* key, std::string_view prefix) {
  return page[key].is_string() && page[key].get<std::string>().starts_with(prefix);
}

// Looks at the page until `ready` holds, failing when `stuck` says it never will or when
// `timeout` passes; the page last seen.
Result<Json> wait_for_page(WebDriverSession& session, std::string_view what, std::chrono::milliseconds timeout,
                           const std::function<bool(const Json&)>& ready,
                           const std::function<bool(const Json&)>& stuck = nullptr) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    auto page = session.execute(kProbe);
    if (!page) return std::unexpected(fmt::format("looking at the page while waiting for {}: {}", what, page.error()));
    if (ready(*page)) return page;
    if (stuck && stuck(*page)) {
      return std::unexpected(fmt::format("waiting for {}, the page showed {}", what, folv::core::write_json(*page)));
    }
    if (Clock::now() >= deadline) {
      return std::unexpected(fmt::format("no {} within {} s; the page showed {}", what,
                                         std::chrono::duration_cast<std::chrono::seconds>(timeout).count(),
                                         folv::core::write_json(*page)));
    }
    std::this_thread::sleep_for(100ms);
  }
}

// Types `text` into the field matching `selector`, replacing what it held.
Result<void> type_into(WebDriverSession& session, std::string_view selector, std::string_view text) {
  auto field = session.find(selector);
  if (!field) return std::unexpected(field.error());
  if (auto cleared = session.clear(*field); !cleared) return cleared;
  return session.send_keys(*field, text);
}

Result<void> press(WebDriverSession& session, std::string_view selector) {
  auto button = session.find(selector);
  if (!button) return std::unexpected(button.error());
  return session.click(*button);
}

// Picks the option with `value` in the select matching `select`, as a click would.
Result<void> choose(WebDriverSession& session, std::string_view select, std::string_view value) {
  return press(session, fmt::format("{} option[value=\"{}\"]", select, value));
}

// A step of a user's way through the page that stops at the first failure.
#define FOLV_STEP(step) \
  if (auto done = (step); !done) return std::unexpected(done.error())

// Waits for the new job, adds `input` by its path and waits until the list shows `listed`.
Result<Json> add_input(WebDriverSession& session, const fs::path& input, std::string_view listed) {
  auto job = wait_for_page(
      session, "job", kPatience, [](const Json& page) { return page["job"] == ""; },
      [](const Json& page) { return text_starts_with(page, "job", "No job"); });
  if (!job) return job;
  FOLV_STEP(type_into(session, "#inputs input[name=path]", input.string()));
  FOLV_STEP(press(session, "#inputs button[name=add]"));
  return wait_for_page(
      session, "added input", kPatience,
      [&](const Json& page) { return page["inputs"] == Json::array({listed}) && page["input_status"] == ""; },
      [](const Json& page) { return page["input_status"] != "" && page["input_status"] != "Adding\u2026"; });
}

// Types the output path, presses Export and waits for the export's final message.
Result<Json> export_to(WebDriverSession& session, const fs::path& output, std::chrono::milliseconds timeout) {
  FOLV_STEP(type_into(session, "#export input[name=output_path]", output.string()));
  FOLV_STEP(press(session, "#export button[name=start]"));
  return wait_for_page(session, "end of the export", timeout,
                       [](const Json& page) { return text_starts_with(page, "export_status", "Export"); });
}

// Starts the installed program under a WebDriver server, with its home folders in `dir`;
// runs `drive` on its page, then closes the session and checks that the program quits.
// The page as `drive` left it.
Result<Json> drive_program(const fs::path& dir, const std::string& display,
                           const std::function<Result<Json>(WebDriverSession&)>& drive) {
  const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "folvane";
  if (!fs::exists(program)) return std::unexpected(program.string() + " is not built");
  const fs::path log = dir / "webdriver.log";
  auto server = WebDriverServer::start(program_environment(dir, display), log, kPatience);
  if (!server) return std::unexpected(server.error() + output_tail(log));
  auto session = WebDriverSession::open(**server, program, {}, kPatience);
  if (!session) return std::unexpected(session.error() + output_tail(log));
  session->set_command_timeout(kPatience);
  const auto pid = (*server)->started_program(program);
  if (!pid) return std::unexpected(pid.error());
  const ProcessWatch running(*pid);
  if (!running.valid()) return std::unexpected(std::string("the program's process cannot be watched"));

  auto page = drive(*session);
  const auto closed = session->close();
  if (!page) return std::unexpected(page.error() + output_tail(log));
  // Deleting the session closes the page's view, which should make the program quit.
  if (!closed) return std::unexpected(closed.error() + " (the program did not quit when its view was closed)");
  if (!running.ended_within(kPatience))
    return std::unexpected(std::string("the program still runs after its session ended"));
  return page;
}

TEST(WindowProgram, AUserAddsAFileAndExportsItInTheInstalledProgram) {
  TestDisplay display;
  if (display.name().empty()) GTEST_SKIP() << "no X display and no Xvfb";
  if (!on_path("WebKitWebDriver")) GTEST_SKIP() << "no WebKitWebDriver on PATH (package webkit2gtk-driver)";

  TempDir dir;
  const fs::path input = dir.path() / "two pages.pdf";
  input_fixtures::write_bytes(
      input, input_fixtures::pdf_with_pages({input_fixtures::letter_page, input_fixtures::letter_page}));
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

constexpr double kPointsPerMm = 72 / 25.4;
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

// The grey level at (x, y) points from the lower-left corner of a page rendered by
// pdftoppm at 36 dpi as a greyscale PGM; -1 outside it.
int grey_at(const std::string& pgm, double x_pt, double y_pt) {
  std::istringstream in(pgm);
  std::string magic;
  int width = 0, height = 0, max = 0;
  in >> magic >> width >> height >> max;
  const int x = static_cast<int>(x_pt / 2), y = height - 1 - static_cast<int>(y_pt / 2);
  const std::size_t start = static_cast<std::size_t>(in.tellg()) + 1;
  if (magic != "P5" || x < 0 || y < 0 || x >= width || y >= height) return -1;
  return static_cast<unsigned char>(pgm[start + static_cast<std::size_t>(y) * width + x]);
}

// An operator's booklet, set up on the page's screens alone: 16 A5 pages with 3 mm of
// bleed, saddle-stitched on A4 with crop marks. The plan stands beside the settings, its
// warning about the marks given once for all the sheets it concerns.
TEST(WindowProgram, AnOperatorImposesAnA5BookletOnA4ThroughThePage) {
  TestDisplay display;
  if (display.name().empty()) GTEST_SKIP() << "no X display and no Xvfb";
  if (!on_path("WebKitWebDriver")) GTEST_SKIP() << "no WebKitWebDriver on PATH (package webkit2gtk-driver)";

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
    FOLV_STEP(choose(session, "#layout select[data-path=\"bleed.mode\"]", "Symmetric"));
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
          return page["warnings"] == Json::array({"Sheets 1\u20134: the printer's marks do not fit on the sheet."});
        },
        [](const Json& page) { return page["marks_status"] != ""; });
    if (!marked) return marked;
    return export_to(session, output, kPatience);
  });
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ((*page)["export_status"], "Exported to " + output.string() + ".");
  EXPECT_EQ(std::system(fmt::format("qpdf --check '{}' >/dev/null", output.string()).c_str()), 0);

  // Sheet 1's front holds the outer spread: page 16 on the left, page 1 on the right, each
  // at its own size in its half of the landscape A4 sheet.
  const auto render = folv::pdf::testing::run_tool(fmt::format("pdftoppm -r 36 -gray -f 1 -l 1 -singlefile {} {}",
                                                               folv::pdf::testing::quote(output),
                                                               folv::pdf::testing::quote(dir.path() / "front")));
  ASSERT_EQ(render.status, 0) << render.output;
  const std::string front = input_fixtures::read_bytes(dir.path() / "front.pgm");
  const double sheet_w = 297 * kPointsPerMm, sheet_h = 210 * kPointsPerMm, half = sheet_w / 2;
  const double left_page = (half - kTrimW) / 2, right_page = half + (half - kTrimW) / 2, near = kSquare / 2;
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

#undef FOLV_STEP

}  // namespace
}  // namespace folvane::testing
