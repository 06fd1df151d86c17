// The shell's facilities and file drops, through the real window, bridge and page.
#include <gtk/gtk.h>

#include <fstream>

#include <gtest/gtest.h>

#include <folv/core/json.hpp>

#include "folvane/logging/logging.hpp"
#include "folvane/startup/startup.hpp"
#include "pdf_file.hpp"
#include "platform/window_harness.hpp"
#include "temp_dir.hpp"
// Last: the X headers' macros (None, True, …) would clash with names above.
#include "platform/x_test_input.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using folv::core::Json;

using folv::pdf::testing::read_bytes;

// The view's pointer and length are passed on without a terminating null. Callers here pass
// constexpr literals, whose static storage outlasts the run, so the bytes stay valid however long
// the asset is held.
FrontendAsset asset(const char* path, const char* type, std::string_view text) {
  return {path, type, {reinterpret_cast<const unsigned char*>(text.data()), text.size()}};
}

// Both tests share this page and differ only in what they serve as /test.js. The script must stay
// a module, because the test scripts use await at top level.
constexpr std::string_view kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><script type="module" src="test.js"></script></head><body></body></html>
)";

// Requests a close on each toplevel, as a window manager's close button would, instead of
// destroying it. Nothing else in these tests ends run(), so a test's last command has to lead here
// or the child runs into its time limit.
void close_all_windows() {
  for (GList* w = gtk_window_list_toplevels(); w != nullptr; w = w->next) gtk_window_close(GTK_WINDOW(w->data));
}

// Answers the page's own commands; `respond` handles the test's.
class PageCommands final : public CommandHandler {
 public:
  // The callback returns true once it has taken a call, and false for a name it does not know,
  // which handle() passes straight back to the shell.
  explicit PageCommands(std::function<bool(App&, CommandCall&)> respond) : respond_(std::move(respond)) {}
  bool handle(App& app, CommandCall& call) override { return respond_(app, call); }

 private:
  std::function<bool(App&, CommandCall&)> respond_;
};

// Runs the application in a child process on a test display with its folders under dir_. The
// assertions stay in the parent, so anything the child learns has to come back through its exit
// code or files below dir_.
class ShellWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FOLV_SKIP_WITHOUT(!display_.name().empty(), "no X display and no Xvfb");
  }

  std::optional<int> in_child(const std::function<void()>& body) {
    // A child that yields no exit code gives an empty optional, which fails the callers'
    // comparison with 0.
    return testing::run_in_child(
        [&] {
          // The display and folders must be in place before the body starts the application. The
          // log filter is cleared as well, since one inherited from the developer's shell could
          // hide the lines that log_text() is searched for.
          testing::use_test_display_and_folders(display_.name(), dir_.path());
          ::unsetenv(kLogFilterVariable);
          body();
        },
        90s);
  }

  // Joins the log files in directory order, which is unspecified, so search the result for single
  // lines and don't rely on the order of lines from different files.
  std::string log_text() const {
    std::string text;
    for (const auto& entry : fs::directory_iterator(log_dir(dir_.path()))) text += read_bytes(entry.path());
    return text;
  }

  testing::TestDisplay display_;
  testing::TempDir dir_;
};

// settle turns a rejection into {error: ...}, so a refused call becomes a result and does not stop
// the script. Calls are awaited one at a time because some build on earlier ones: title must see
// the name that set_title gave.
constexpr std::string_view kPermissionScript = R"(
const settle = (promise) => promise.then((value) => ({value}), (error) => ({error}));
const p = await folvane.invoke('paths');
const calls = [
  ['plugin:window|set_title', {value: 'Renamed'}],
  ['plugin:window|title', {}],
  ['plugin:window|set_size', {value: {type: 'Logical', data: {width: 10, height: 10}}}],
  ['plugin:window|close', {}],
  ['plugin:window|hide', {}],
  ['plugin:fs|read_text_file', {path: p.data + '/a.txt'}],
  ['plugin:fs|read_text_file', {path: p.data + '/../x.txt'}],
  ['plugin:fs|read_text_file', {path: p.documents + '/secret.txt'}],
  ['plugin:fs|mkdir', {path: p.config + '/made'}],
  ['plugin:fs|mkdir', {path: p.documents + '/made'}],
  ['plugin:fs|exists', {path: p.cache + '/nothing'}],
  ['plugin:fs|write_file', {path: p.data + '/w.txt'}],
  ['plugin:fs|remove', {path: p.data + '/a.txt'}],
  ['plugin:opener|open_url', {url: 'ftp://example.com/'}],
  ['plugin:opener|open_path', {path: p.data}],
  ['plugin:app|name', {}],
  ['own_command', {}],
];
const results = [];
for (const [name, args] of calls) results.push([name, await settle(folvane.invoke(name, args))]);
await folvane.invoke('report', {results});
)";

TEST_F(ShellWindowTest, FacilityCallsNeedTheirGrantAndStayInTheAppFolders) {
  // The data folder sits directly under the test root while config has a parent of its own. That
  // makes data/../x.txt name the file written beside the data folder below.
  const fs::path data = dir_.path() / "com.brenwick.folvane";
  const fs::path config = dir_.path() / "config" / "com.brenwick.folvane";
  const fs::path documents = dir_.path() / "Documents";
  fs::create_directories(data);
  fs::create_directories(config);
  fs::create_directories(documents);
  // The files outside the app folders really exist, so a refused read cannot be mistaken for a
  // missing file.
  std::ofstream(data / "a.txt") << "inside";
  std::ofstream(dir_.path() / "x.txt") << "beside";
  std::ofstream(documents / "secret.txt") << "private";
  const FrontendAsset assets[] = {asset("/index.html", "text/html", kPage),
                                  asset("/test.js", "text/javascript", kPermissionScript)};

  const fs::path report = dir_.path() / "report.json";
  const auto code = in_child([&] {
    auto commands = std::make_shared<PageCommands>([&](App&, CommandCall& call) {
      if (call.name == "paths") {
        call.reply.resolve(Json{{"data", data.string()},
                                {"config", config.string()},
                                {"cache", (dir_.path() / "cache" / "com.brenwick.folvane").string()},
                                {"documents", documents.string()}});
      } else if (call.name == "own_command") {
        call.reply.resolve("ran");
      } else if (call.name == "report") {
        // The temporary stream is flushed and closed at the end of this statement, so the report
        // is complete before the windows are asked to close.
        std::ofstream(report) << folv::core::write_json(call.args);
        call.reply.resolve(nullptr);
        close_all_windows();
      } else {
        return false;
      }
      return true;
    });
    run({.commands = commands, .assets = FrontendAssets(assets)});
  });
  ASSERT_EQ(code, 0);
  const auto parsed = folv::core::parse_json(read_bytes(report));
  ASSERT_TRUE(parsed) << "the page did not report";

  // Same order as the script's calls, as results are matched by index. "not allowed" refuses the
  // command itself, while "forbidden" refuses its argument. Joining with / does not normalise, so
  // the expected message keeps the ".." just as the page sent it.
  const std::pair<std::string, Json> expected[] = {
      {"plugin:window|set_title", Json{{"value", nullptr}}},
      {"plugin:window|title", Json{{"value", "Renamed"}}},
      {"plugin:window|set_size", Json{{"error", "Command plugin:window|set_size not allowed"}}},
      {"plugin:window|close", Json{{"error", "Command plugin:window|close not allowed"}}},
      {"plugin:window|hide", Json{{"error", "Command plugin:window|hide not allowed"}}},
      {"plugin:fs|read_text_file", Json{{"value", "inside"}}},
      {"plugin:fs|read_text_file", Json{{"error", "forbidden path: " + (data / ".." / "x.txt").string()}}},
      {"plugin:fs|read_text_file", Json{{"error", "forbidden path: " + (documents / "secret.txt").string()}}},
      {"plugin:fs|mkdir", Json{{"value", nullptr}}},
      {"plugin:fs|mkdir", Json{{"error", "forbidden path: " + (documents / "made").string()}}},
      {"plugin:fs|exists", Json{{"value", false}}},
      {"plugin:fs|write_file", Json{{"error", "Command plugin:fs|write_file not allowed"}}},
      {"plugin:fs|remove", Json{{"error", "Command plugin:fs|remove not allowed"}}},
      {"plugin:opener|open_url", Json{{"error", "forbidden URL: ftp://example.com/"}}},
      {"plugin:opener|open_path", Json{{"error", "Command plugin:opener|open_path not allowed"}}},
      {"plugin:app|name", Json{{"value", "Folvane"}}},
      {"own_command", Json{{"value", "ran"}}},
  };
  const Json& results = (*parsed)["results"];
  // Must be fatal: the loop indexes expected by the size of results.
  ASSERT_EQ(results.size(), std::size(expected));
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i][0], expected[i].first);
    EXPECT_EQ(results[i][1], expected[i].second) << i << " " << expected[i].first;
  }
  // Replies alone don't prove what happened on disk: the granted mkdir must have made its folder,
  // and the refused mkdir and remove must have changed nothing.
  EXPECT_TRUE(fs::is_directory(config / "made"));
  EXPECT_FALSE(fs::exists(documents / "made"));
  EXPECT_TRUE(fs::exists(data / "a.txt"));
}

// Listening comes before ready, because ready starts the countdown to the drag.
constexpr std::string_view kDropScript = R"(
folvane.listen('folvane:files-dropped', (payload) => folvane.invoke('dropped', {payload}));
await folvane.invoke('ready');
)";

TEST_F(ShellWindowTest, FilesDroppedOnTheWindowReachThePageAsOneEvent) {
  // The names cover a space, a non-ASCII letter and a repeated path. The test never creates these
  // files; only their paths travel.
  const std::vector<fs::path> files = {dir_.path() / "first job.pdf", dir_.path() / "Donn\u00e9es.pdf",
                                       dir_.path() / "first job.pdf"};
  const FrontendAsset assets[] = {asset("/index.html", "text/html", kPage),
                                  asset("/test.js", "text/javascript", kDropScript)};
  const fs::path report = dir_.path() / "dropped.json";
  const auto code = in_child([&] {
    // The timer below keeps a pointer to this object, which stays valid because run() blocks in
    // the same scope.
    testing::SyntheticDrag drag;
    for (const auto& file : files) {
      // Escapes the path, so "first job.pdf" travels as "first%20job.pdf" and must come back
      // decoded.
      gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
      drag.uris.emplace_back(uri);
      g_free(uri);
    }
    auto commands = std::make_shared<PageCommands>([&](App&, CommandCall& call) {
      if (call.name == "ready") {
        // After the last of the drop targets' installations.
        g_timeout_add(6500, testing::SyntheticDrag::start_drag, &drag);
        call.reply.resolve(nullptr);
      } else if (call.name == "dropped") {
        std::ofstream(report) << folv::core::write_json(call.args["payload"]);
        call.reply.resolve(nullptr);
        // Let the drag finish before the windows go.
        g_timeout_add(
            300,
            [](gpointer) {
              close_all_windows();
              return G_SOURCE_REMOVE;
            },
            nullptr);
      } else {
        return false;
      }
      return true;
    });
    run({.commands = commands, .assets = FrontendAssets(assets)});
  });
  ASSERT_EQ(code, 0);
  const auto payload = folv::core::parse_json(read_bytes(report));
  ASSERT_TRUE(payload) << "no drop reached the page\n" << log_text();
  Json expected_paths = Json::array();
  // Order and the duplicate both count: three paths are expected, not two.
  for (const auto& file : files) expected_paths.push_back(file.string());
  EXPECT_EQ(*payload, (Json{{"paths", expected_paths}}));

  const std::string log = log_text();
  EXPECT_NE(log.find("drag_drop_fix: emitted 3 dropped paths"), std::string::npos) << log;
  std::size_t installations = 0;
  // Searching from at + 1 moves past the match just counted; from at it would find the same one
  // forever.
  for (auto at = log.find("drag_drop_fix: walked "); at != std::string::npos;
       at = log.find("drag_drop_fix: walked ", at + 1)) {
    ++installations;
  }
  // The delay before the drag relies on the last installation being over, so a change to their
  // number or timing affects both places.
  EXPECT_EQ(installations, 4u);
}

}  // namespace
}  // namespace folvane
