// The installed program, started by a WebDriver server and driven through its page the
// way a user would: type a file's path and add it, type an output path and export, then
// look at the file written and at the program's log.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <folv/core/json.hpp>

#include "inputs/inputs_fixtures.hpp"
#include "temp_dir.hpp"
#include "platform/webdriver_client.hpp"
#include "platform/window_harness.hpp"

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
  inputs: [...document.querySelectorAll('#inputs li')].map((item) => item.textContent),
  input_status: document.querySelector('#inputs .status')?.textContent ?? null,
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

// The user's way through the page: add `input` by its path, export to `output`; the page
// as it shows the export's end.
Result<Json> add_and_export(WebDriverSession& session, const fs::path& input, const fs::path& output) {
  auto job = wait_for_page(
      session, "job", kPatience, [](const Json& page) { return page["job"] == ""; },
      [](const Json& page) { return text_starts_with(page, "job", "No job"); });
  if (!job) return job;

  if (auto typed = type_into(session, "#inputs input[name=path]", input.string()); !typed) return std::unexpected(typed.error());
  if (auto pressed = press(session, "#inputs button[name=add]"); !pressed) return std::unexpected(pressed.error());
  auto added = wait_for_page(
      session, "added input", kPatience,
      [](const Json& page) { return page["inputs"] == Json::array({"two pages.pdf (2 pages)"}) && page["input_status"] == ""; },
      [](const Json& page) { return page["input_status"] != "" && page["input_status"] != "Adding\u2026"; });
  if (!added) return added;

  if (auto typed = type_into(session, "#export input[name=output_path]", output.string()); !typed) return std::unexpected(typed.error());
  if (auto pressed = press(session, "#export button[name=start]"); !pressed) return std::unexpected(pressed.error());
  return wait_for_page(session, "end of the export", kPatience,
                       [](const Json& page) { return text_starts_with(page, "export_status", "Export"); });
}

TEST(WindowProgram, AUserAddsAFileAndExportsItInTheInstalledProgram) {
  TestDisplay display;
  if (display.name().empty()) GTEST_SKIP() << "no X display and no Xvfb";
  if (!on_path("WebKitWebDriver")) GTEST_SKIP() << "no WebKitWebDriver on PATH (package webkit2gtk-driver)";
  const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "folvane";
  ASSERT_TRUE(fs::exists(program)) << program << " is not built";

  TempDir dir;
  const fs::path input = dir.path() / "two pages.pdf";
  input_fixtures::write_bytes(input, input_fixtures::pdf_with_pages({input_fixtures::letter_page, input_fixtures::letter_page}));
  const fs::path output = dir.path() / "out" / "imposed.pdf";
  fs::create_directories(output.parent_path());
  const fs::path log = dir.path() / "webdriver.log";

  auto server = WebDriverServer::start(program_environment(dir.path(), display.name()), log, kPatience);
  ASSERT_TRUE(server) << server.error() << output_tail(log);
  auto session = WebDriverSession::open(**server, program, {}, kPatience);
  ASSERT_TRUE(session) << session.error() << output_tail(log);
  session->set_command_timeout(kPatience);
  const auto pid = (*server)->started_program(program);
  ASSERT_TRUE(pid) << pid.error();
  const ProcessWatch running(*pid);
  ASSERT_TRUE(running.valid());

  const auto page = add_and_export(*session, input, output);
  const auto closed = session->close();
  // Deleting the session closes the page's view, which should make the program quit.
  EXPECT_TRUE(closed) << closed.error() << " (the program did not quit when its view was closed)";
  EXPECT_TRUE(running.ended_within(kPatience)) << "the program still runs after its session ended";
  ASSERT_TRUE(page) << page.error() << output_tail(log);

  EXPECT_EQ((*page)["export_status"], "Exported to " + output.string() + ".");
  ASSERT_TRUE(fs::exists(output));
  EXPECT_EQ(std::system(fmt::format("qpdf --check '{}' >/dev/null", output.string()).c_str()), 0);

  std::vector<std::string> logs;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir.path() / "data" / "Folvane" / "logs", ignored)) {
    logs.push_back(entry.path().filename().string());
  }
  EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const std::string& name) { return name.starts_with("folvane"); }))
      << "log folder holds: " << fmt::format("{}", fmt::join(logs, ", "));
}

}  // namespace
}  // namespace folvane::testing
