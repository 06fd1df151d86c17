/*
 * Starts the application in child processes and judges each run by what it leaves behind: the exit
 * code, JSON files, screenshots and the log. The bridge test serves a page of its own, whose
 * script calls commands answered by `TestCommands`; the last command writes the report and closes
 * the windows, which lets `run` return. The failure tests plant a GLib timer that waits for the
 * error dialog, records it and dismisses it. Parent and child share a temporary folder, so the
 * parent reads the results after the child has ended.
 */
#include <gtk/gtk.h>

#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include <folv/core/json.hpp>

#include "folvane/logging/logging.hpp"
#include "folvane/printer_profiles/printer_profiles_state.hpp"
#include "folvane/startup/startup.hpp"
#include "pdf_file.hpp"
#include "platform/window_harness.hpp"
#include "temp_dir.hpp"
#include "test_bin_dir.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using folv::core::Json;

constexpr auto kChildTimeout = 60s;

using folv::pdf::testing::read_bytes;

// The search resumes one character after each match, so overlapping matches count too: "aa" in
// "aaa" gives 2. An empty needle would give the text's length plus one.
std::size_t count(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Saves what the X server shows into `path`.
void save_screen(const fs::path& path) {
  // The root window covers the whole screen, so the picture holds whatever is mapped at that
  // moment, dialogs included.
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  // With no picture taken, no file is written; the bridge test notices that when it looks for
  // window.png.
  if (shot == nullptr) return;
  gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(shot);
}

// A 1 × 1 PNG.
constexpr unsigned char kPng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
                                  0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                                  0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
                                  0x9c, 0x63, 0x60, 0x60, 0xf8, 0x0f, 0x00, 0x01, 0x04, 0x01, 0x00, 0x5f, 0xe5, 0xc3,
                                  0x4b, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// A page that drives the bridge and reports what it saw.
constexpr char kTestPage[] = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>bridge test</title>
<script>window.inlineRan = true;</script>
<script type="module" src="test.js"></script>
</head><body style="background:#4464f4;color:white;font:32px sans-serif"><h1>Bridge test page</h1></body></html>
)";

// `settle` turns a refusal into an `error` entry, so the commands meant to fail do not end the
// script. Both listeners are registered before `start_ticks`, or early ticks would be lost. The
// report is sent before the script tries to leave the page, and `still_here` follows half a second
// later from the same page, which it can do only if the navigation was refused. A script that
// stops earlier leaves no report.json.
constexpr char kTestScript[] = R"(
const loads = (src) => new Promise((done) => {
  const image = new Image();
  image.onload = () => done(true);
  image.onerror = () => done(false);
  image.src = src;
});
const settle = (promise) => promise.then((value) => ({value}), (error) => ({error}));
const report = {inline_blocked: window.inlineRan !== true};
report.echo = await settle(folvane.invoke('echo', {text: 'h\u00e9llo "{}"'}));
report.fail = await settle(folvane.invoke('fail'));
report.unknown = await settle(folvane.invoke('no_such_command'));
report.dropped = await settle(folvane.invoke('drop'));
report.dialog_bad_options = await settle(folvane.invoke('plugin:dialog|open', {options: {multiple: 'yes'}}));
report.dialog_unknown = await settle(folvane.invoke('plugin:dialog|ask', {options: {}}));
const ticks = [];
folvane.listen('test:tick', (payload) => ticks.push(payload.n));
const finished = new Promise((done) => folvane.listen('test:done', done));
await folvane.invoke('start_ticks', {count: 200});
await finished;
report.ticks_in_order = ticks.length === 200 && ticks.every((n, i) => n === i);
const paths = await folvane.invoke('paths');
report.allowed_file = await loads(folvane.fileUrl(paths.allowed));
report.outside_file = await loads(folvane.fileUrl(paths.outside));
report.linked_file = await loads(folvane.fileUrl(paths.link));
report.external = await fetch('https://example.com/').then(() => 'loaded', () => 'blocked');
await folvane.invoke('report', report);
location.href = 'https://example.com/';
setTimeout(() => folvane.invoke('still_here', {href: location.href}), 500);
)";

// The `- 1` drops the terminating zero of each literal, which is not part of the page or the
// script.
const FrontendAsset kTestAssets[] = {
    {"/index.html", "text/html", {reinterpret_cast<const unsigned char*>(kTestPage), sizeof kTestPage - 1}},
    {"/test.js", "text/javascript", {reinterpret_cast<const unsigned char*>(kTestScript), sizeof kTestScript - 1}},
};

// The test's side of the page: answers its commands, writes its report, closes the window.
class TestCommands final : public CommandHandler {
 public:
  explicit TestCommands(fs::path dir) : dir_(std::move(dir)) {}

  // Returning false means the name is not known here, which the page sees as "not found". A known
  // command returns true even when its reply is still pending in a thread or was dropped.
  bool handle(App& app, CommandCall& call) override {
    if (call.name == "echo") {
      call.reply.resolve(call.args);
    } else if (call.name == "fail") {
      call.reply.reject("failed on purpose");
    } else if (call.name == "drop") {
      // The reply moves into a local that dies at the end of this branch unanswered. The page must
      // still get an error then, rather than wait for ever.
      Reply dropped = std::move(call.reply);
    } else if (call.name == "start_ticks") {
      const int total = call.args["count"].get<int>();
      // The thread outlives this call, so it holds its own `app` and `reply` and no reference to
      // `call`. One thread sends all ticks and then `test:done`, so the page can demand the exact
      // order 0 to 199. The doubled braces are fmt's escapes: the first payload is {"n":0}.
      std::thread([app, total, reply = std::move(call.reply)]() mutable {
        reply.resolve(nullptr);
        for (int n = 0; n < total; ++n) (void)app.emit("test:tick", fmt::format("{{\"n\":{}}}", n));
        (void)app.emit("test:done", "null");
      }).detach();
    } else if (call.name == "paths") {
      // These must be the paths at which the bridge test creates its three images.
      const fs::path previews = dir_ / "Folvane" / "previews";
      call.reply.resolve(Json{{"allowed", (previews / "ok.png").string()},
                              {"outside", (dir_ / "outside.png").string()},
                              {"link", (previews / "link.png").string()}});
    } else if (call.name == "report") {
      // Kept in memory for now: the file is written in `still_here`, once the address after the
      // attempted navigation is known.
      report_ = call.args;
      report_["printer_profiles_state"] = app.state<PrinterProfilesState>() != nullptr;
      call.reply.resolve(nullptr);
    } else if (call.name == "still_here") {
      report_["href_after_navigation"] = call.args["href"];
      // The stream is a temporary, so the file is flushed and closed at the end of this statement,
      // before the windows are told to close.
      std::ofstream(dir_ / "report.json") << folv::core::write_json(report_);
      // Taken before the windows close, while the page is still on the screen.
      save_screen(dir_ / "window.png");
      call.reply.resolve(nullptr);
      for (GList* w = gtk_window_list_toplevels(); w != nullptr; w = w->next) gtk_window_close(GTK_WINDOW(w->data));
    } else {
      return false;
    }
    return true;
  }

 private:
  fs::path dir_;
  Json report_;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FOLV_SKIP_WITHOUT(!display_.name().empty(), "no X display and no Xvfb");
  }

  // Runs `body` in a child with the test's display and data folder.
  std::optional<int> in_child(const std::function<void()>& body) {
    // The variables are set in the child, so the test process keeps its own. Without
    // WAYLAND_DISPLAY, GTK cannot pick a Wayland session over the test's X display. The log filter
    // is cleared because a value from the caller's environment could hide the lines the tests
    // count.
    return testing::run_in_child(
        [&] {
          ::setenv("DISPLAY", display_.name().c_str(), 1);
          ::unsetenv("WAYLAND_DISPLAY");
          ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
          ::setenv("XDG_CACHE_HOME", (dir_.path() / "cache").c_str(), 1);
          ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
          ::unsetenv(kLogFilterVariable);
          body();
        },
        kChildTimeout);
  }

  // Joins all files of the log folder, since the file name carries the day and a run across
  // midnight may leave two. Their order is that of the directory, so search for single lines and
  // not for a sequence. A missing folder throws: check for it first while a program is still
  // starting.
  std::string log_text() const {
    std::string text;
    for (const auto& entry : fs::directory_iterator(log_dir(dir_.path()))) {
      EXPECT_TRUE(std::regex_match(entry.path().filename().string(), std::regex(R"(folvane\.\d{4}-\d\d-\d\d\.log)")));
      text += read_bytes(entry.path());
    }
    return text;
  }

  testing::TestDisplay display_;
  testing::TempDir dir_;
};

TEST_F(WindowTest, BridgeRoundTripEventsAndPageConfinement) {
  const fs::path previews = dir_.path() / "Folvane" / "previews";
  fs::create_directories(previews);
  std::ofstream(previews / "ok.png", std::ios::binary).write(reinterpret_cast<const char*>(kPng), sizeof kPng);
  std::ofstream(dir_.path() / "outside.png", std::ios::binary).write(reinterpret_cast<const char*>(kPng), sizeof kPng);
  // All three images have the same bytes, so only their place can decide whether they load. The
  // link's own path lies inside the previews folder but its target does not, which catches a check
  // that compares paths without resolving links.
  fs::create_symlink(dir_.path() / "outside.png", previews / "link.png");

  // `run` blocks until `still_here` has closed the windows, so the report is complete when the
  // child exits.
  const auto code = in_child(
      [&] { run({.commands = std::make_shared<TestCommands>(dir_.path()), .assets = FrontendAssets(kTestAssets)}); });
  ASSERT_EQ(code, 0);

  const auto report = folv::core::parse_json(read_bytes(dir_.path() / "report.json"));
  ASSERT_TRUE(report) << "the page did not report";
  const Json& r = *report;
  EXPECT_EQ(r["echo"]["value"]["text"], "h\u00e9llo \"{}\"");
  EXPECT_EQ(r["fail"]["error"], "failed on purpose");
  EXPECT_EQ(r["unknown"]["error"], "Command no_such_command not found");
  EXPECT_EQ(r["dropped"]["error"], "Command drop ended without a reply");
  EXPECT_EQ(
      r["dialog_bad_options"]["error"],
      "invalid args `options` for command `plugin:dialog|open`: invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(r["dialog_unknown"]["error"], "Command plugin:dialog|ask not allowed");
  EXPECT_EQ(r["ticks_in_order"], true);
  EXPECT_EQ(r["printer_profiles_state"], true);  // registered even when no other state is
  EXPECT_EQ(r["inline_blocked"], true);
  EXPECT_EQ(r["allowed_file"], true);
  EXPECT_EQ(r["outside_file"], false);
  EXPECT_EQ(r["linked_file"], false);
  EXPECT_EQ(r["external"], "blocked");
  EXPECT_EQ(r["href_after_navigation"], "folvane://app/index.html");

  const std::string log = log_text();
  EXPECT_EQ(count(log, "folvane_lib: WebKitGTK exit"), 1u) << log;
  EXPECT_EQ(count(log, "startup aborted"), 0u);
  EXPECT_TRUE(fs::exists(dir_.path() / "window.png"));
  // The variable must name an existing folder, as `copy_file` throws otherwise.
  if (const char* keep = std::getenv("FOLVANE_TEST_SCREENSHOTS"))
    fs::copy_file(dir_.path() / "window.png", fs::path(keep) / "window.png", fs::copy_options::overwrite_existing);
}

// Records what the failure dialog shows, then closes it with its close box.
gboolean answer_failure_dialog(gpointer data) {
  // The timer holds a bare pointer, so the path must outlive the main loop that fires it.
  const auto& dir = *static_cast<const fs::path*>(data);
  GtkWidget* dialog = nullptr;
  bool main_visible = false;
  for (GList* w = gtk_window_list_toplevels(); w != nullptr; w = w->next) {
    auto* widget = GTK_WIDGET(w->data);
    // Mapped, not merely created: the dialog must be on the screen for the screenshot to show it.
    if (GTK_IS_MESSAGE_DIALOG(widget) && gtk_widget_get_mapped(widget)) dialog = widget;
    if (!GTK_IS_DIALOG(widget) && gtk_widget_get_visible(widget)) main_visible = true;
  }
  // Not there yet: the timer stays and looks again after its 50 ms interval.
  if (dialog == nullptr) return G_SOURCE_CONTINUE;
  gchar* text = nullptr;
  GtkMessageType type{};
  // `g_object_get` returns a newly allocated copy of the text, which is freed below once the JSON
  // has its own.
  g_object_get(dialog, "text", &text, "message-type", &type, nullptr);
  const Json seen{{"title", gtk_window_get_title(GTK_WINDOW(dialog))},
                  {"text", text},
                  {"error_kind", type == GTK_MESSAGE_ERROR},
                  {"transient", gtk_window_get_transient_for(GTK_WINDOW(dialog)) != nullptr},
                  {"main_visible", main_visible}};
  g_free(text);
  std::ofstream(dir / "dialog.json") << folv::core::write_json(seen);
  save_screen(dir / "dialog.png");
  // Comes last, because the response ends the dialog and its properties and picture must have been
  // taken by then.
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
  return G_SOURCE_REMOVE;
}

TEST_F(WindowTest, FailedStartShowsTheDialogAndExitsWithOne) {
  const fs::path dir = dir_.path();
  const auto code = in_child([&] {
    // Added before `run`, since `run` does not return until the dialog is answered. The cast only
    // satisfies `gpointer`; the callback reads the path and never changes it.
    g_timeout_add(50, answer_failure_dialog, const_cast<fs::path*>(&dir));
    run({.build_states = [](ManagedStates&) -> std::expected<void, std::string> {
      // The {0} and the line break must arrive unchanged, which shows that the message is not
      // itself used as a format string.
      return std::unexpected(std::string("Cannot determine the available parallelism: {0}\nsecond line"));
    }});
  });
  ASSERT_EQ(code, 1);

  const auto seen = folv::core::parse_json(read_bytes(dir / "dialog.json"));
  ASSERT_TRUE(seen) << "no dialog was seen";
  EXPECT_EQ((*seen)["title"], "Folvane \u2013 startup error");
  EXPECT_EQ((*seen)["text"], "Folvane cannot start.\n\nCannot determine the available parallelism: {0}\nsecond line");
  EXPECT_EQ((*seen)["error_kind"], true);
  EXPECT_EQ((*seen)["transient"], false);
  EXPECT_EQ((*seen)["main_visible"], false);

  const std::string log = log_text();
  EXPECT_EQ(count(log, "ERROR folvane_lib: startup aborted: Cannot determine the available parallelism: {0}"), 1u)
      << log;
  EXPECT_EQ(count(log, "WebKitGTK exit"), 1u);
  if (const char* keep = std::getenv("FOLVANE_TEST_SCREENSHOTS"))
    fs::copy_file(dir / "dialog.png", fs::path(keep) / "dialog.png", fs::copy_options::overwrite_existing);
}

TEST_F(WindowTest, ALoggingFailureIsTheStartUpErrorAndStaysOffTheFile) {
  fs::create_directories(log_dir(dir_.path()).parent_path());
  // A plain file at the folder's path makes creating the folder fail, whatever rights the user
  // has.
  std::ofstream(log_dir(dir_.path())) << "a file where the log folder belongs";
  const fs::path dir = dir_.path();
  const auto code = in_child([&] {
    g_timeout_add(50, answer_failure_dialog, const_cast<fs::path*>(&dir));
    // The states would fail too, with another text, so the dialog shows which of the two errors is
    // reported.
    run({.build_states = [](ManagedStates&) -> std::expected<void, std::string> {
      return std::unexpected(std::string("state error"));
    }});
  });
  ASSERT_EQ(code, 1);
  const auto seen = folv::core::parse_json(read_bytes(dir / "dialog.json"));
  ASSERT_TRUE(seen);
  // Only the beginning is compared, because the system's own reason follows the colon.
  EXPECT_TRUE((*seen)["text"].get<std::string>().starts_with(
      "Folvane cannot start.\n\nCannot create the log directory " + log_dir(dir).string() + ": "));
}

TEST_F(WindowTest, TheProgramStartsAndLoadsItsPage) {
  const std::string program = (folv::test::bin_dir() / "folvane").string();
  fs::create_directories(dir_.path() / "cache");
  // The program gets this list and nothing else, so a Wayland session or log filter of the caller
  // does not reach it.
  std::vector<std::string> env_text = {"DISPLAY=" + display_.name(), "XDG_DATA_HOME=" + dir_.path().string(),
                                       "XDG_CACHE_HOME=" + (dir_.path() / "cache").string(),
                                       "HOME=" + dir_.path().string()};
  if (const char* path = std::getenv("PATH")) env_text.push_back(std::string("PATH=") + path);
  // These pointers lead into the strings of `env_text`, so nothing may be added there from here
  // on: growing the vector would move the strings.
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  // Must stop the test on failure: `pid` would still be -1, and `kill` with -1 signals every
  // process the user may signal.
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, env.data()), 0);

  // The page creates its job through the bridge and the command layer once both work.
  bool answered = false;
  for (auto deadline = std::chrono::steady_clock::now() + 30s;
       !answered && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(100ms);
    // The folder appears only after the program has started, and `log_text` throws without it.
    if (fs::exists(log_dir(dir_.path())))
      answered = log_text().find("folvane_lib::commands: job_new id=") != std::string::npos;
  }
  ::kill(pid, SIGTERM);
  // The program is stopped and waited for before the result is checked, so a failed check leaves
  // no process behind.
  testing::wait_exit(pid, 5s);
  EXPECT_TRUE(answered) << log_text();
}

// Uses no `WindowTest` fixture, which would skip the test on a machine without an X server, though
// none is needed here. Both display variables are cleared, as either could lead GTK to a screen.
TEST(Startup, WithoutADisplayTheShellStopsWithCode101) {
  testing::TempDir dir;
  const auto code = testing::run_in_child(
      [&] {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        run({});
      },
      kChildTimeout);
  EXPECT_EQ(code, 101);
}

// `EXPECT_EXIT` runs the block in a process of its own and matches the text against its stderr. An
// exception that leaves a thread calls `std::terminate`, which by default aborts with a signal;
// exit code 101 therefore needs a handler in place before the states are built.
TEST(Startup, AFailureNobodyHandlesEndsWithCode101) {
  testing::TempDir dir;
  EXPECT_EXIT(
      {
        ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        run({.build_states = [](ManagedStates&) -> std::expected<void, std::string> {
          std::thread([] { throw std::runtime_error("lost in a worker"); }).join();
          return {};
        }});
      },
      ::testing::ExitedWithCode(101), "unhandled failure: lost in a worker");
}

}  // namespace
}  // namespace folvane
