// The whole way through the window: the real page, bridge and command layer add a PDF and
// export it, driven the way a user would, by filling the fields and pressing the buttons.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <folv/core/json.hpp>

#include "folvane/runtime.hpp"
#include "folvane/shell_commands.hpp"
#include "folvane/startup.hpp"
#include "inputs_fixtures.hpp"
#include "window_harness.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using folv::core::Json;

// What the page shows, as a JSON text.
constexpr char kProbe[] = R"(JSON.stringify({
  job: document.getElementById('status').textContent,
  inputs: [...document.querySelectorAll('#inputs li')].map((item) => item.textContent),
  input_status: document.querySelector('#inputs .status').textContent,
  export_status: document.querySelector('#export .status').textContent,
  styled: document.styleSheets.length > 0 && document.styleSheets[0].cssRules.length > 0,
}))";

// Gives the text as a quoted JSON string, which is also a valid JavaScript literal, so a path with
// spaces, quotes or backslashes can be pasted into a script unchanged.
std::string js_string(std::string_view text) {
  std::string literal;
  folv::core::append_json_string(literal, text);
  return literal;
}

// Fills a form's field and presses one of its buttons.
std::string fill_and_press(std::string_view form, std::string_view field, std::string_view value,
                           std::string_view button) {
  // Doubled braces are fmt's escape for one literal brace. They make the script a block, so its
  // `const form` stays local and the second script run in the same page can declare the name
  // again.
  return fmt::format("{{ const form = document.querySelector({}); form.elements[{}].value = {}; "
                     "form.elements[{}].click(); }}",
                     js_string(form), js_string(field), js_string(value), js_string(button));
}

// The type is tested first, so a value that is not a string gives false and never reaches the
// conversion.
bool starts_with(const Json& page, const char* key, std::string_view prefix) {
  return page[key].is_string() && page[key].get<std::string>().starts_with(prefix);
}

// Steps the page through adding the input and exporting it, writing what the page shows
// to `report` after every look, and closes the window when the export has ended.
class PageDriver {
 public:
  PageDriver(fs::path input, fs::path output, fs::path report)
      : input_(std::move(input)), output_(std::move(output)), report_(std::move(report)) {}

  // The timer fires only once a main loop runs, so this may be called before the application
  // starts. It holds a bare pointer to the driver, which must outlive that loop.
  void start() { g_timeout_add(200, &PageDriver::tick, this); }

 private:
  // The stage only moves forward, and `finish` can jump to Done from any earlier one. The report
  // stores it as a number, 0 for WaitingForJob up to 3 for Done, so reordering the names changes
  // what a report means.
  enum class Stage { WaitingForJob, Adding, Exporting, Done };

  static gboolean tick(gpointer data) {
    auto* self = static_cast<PageDriver*>(data);
    if (self->stage_ == Stage::Done) return G_SOURCE_REMOVE;
    // One look at a time. With two under way, the second could carry a page read before a button
    // was pressed and be judged against the stage that came after it.
    if (self->probing_) return G_SOURCE_CONTINUE;
    WebKitWebView* view = find_view();
    if (view == nullptr) return G_SOURCE_CONTINUE;
    self->probing_ = true;
    webkit_web_view_evaluate_javascript(view, kProbe, -1, nullptr, nullptr, nullptr, &PageDriver::seen, self);
    return G_SOURCE_CONTINUE;
  }

  // Receives the result of a look on the main loop. A look that fails or gives unreadable JSON
  // changes nothing, and the next tick asks again.
  static void seen(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<PageDriver*>(data);
    auto* view = WEBKIT_WEB_VIEW(source);
    // Cleared before the early return below: the probe throws while the page lacks its elements,
    // and a flag left set would end all further looks.
    self->probing_ = false;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(view, result, nullptr);
    if (value == nullptr) return;  // the page is still loading
    // The text is a copy of its own, so it outlives the value released next and has to be freed
    // once parsed.
    gchar* text = jsc_value_to_string(value);
    g_object_unref(value);
    const auto page = folv::core::parse_json(text);
    g_free(text);
    if (page) self->advance(view, *page);
  }

  // Takes at most one step per look. The report is written before the switch, so it shows the
  // stage on entry: the look that presses "add" records 0 and the next one 1.
  void advance(WebKitWebView* view, const Json& page) {
    Json report = page;
    report["stage"] = static_cast<int>(stage_);
    // The temporary stream truncates the file and closes it within this statement, so the report
    // holds just the latest look and is complete before the window can close.
    std::ofstream(report_) << folv::core::write_json(report);
    switch (stage_) {
      case Stage::WaitingForJob:
        // Without a job nothing can be added, so the run ends here and leaves the message in the
        // report instead of using up the time limit.
        if (starts_with(page, "job", "No job")) return finish();
        if (page["job"] != "") return;
        run(view, fill_and_press("#inputs form", "path", input_.string(), "add"));
        stage_ = Stage::Adding;
        return;
      case Stage::Adding:
        // Any status other than the two compared here ends the run early, and the report keeps
        // that text for the test's failure message.
        if (page["input_status"] != "" && page["input_status"] != "Adding\u2026") return finish();
        if (page["inputs"].size() != 1) return;
        run(view, fill_and_press("#export form", "output_path", output_.string(), "start"));
        stage_ = Stage::Exporting;
        return;
      case Stage::Exporting:
        if (starts_with(page, "export_status", "Export")) finish();
        return;
      case Stage::Done:
        return;
    }
  }

  // Ends the run at the page's final message, or at an error that stops the way there.
  void finish() {
    // The tick timer sees Done and removes itself. Closing is left to a timer of its own, so it
    // never happens inside the JavaScript callback that led here.
    stage_ = Stage::Done;
    // A screenshot waits a moment for the page to paint its last state.
    g_timeout_add(std::getenv("FOLVANE_TEST_SCREENSHOTS") ? 1000 : 0, &PageDriver::close, nullptr);
  }

  static gboolean close(gpointer) {
    if (const char* keep = std::getenv("FOLVANE_TEST_SCREENSHOTS")) {
      const std::string shot = (fs::path(keep) / "export.png").string();
      (void)std::system(fmt::format("xwd -root -silent | convert xwd:- 'png:{}'", shot).c_str());
    }
    for (GList* w = gtk_window_list_toplevels(); w != nullptr; w = w->next) gtk_window_close(GTK_WINDOW(w->data));
    return G_SOURCE_REMOVE;
  }

  // Does not wait and passes no callback, so a script's own failure goes unreported; its effect
  // shows in a later look.
  static void run(WebKitWebView* view, const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // Finds a web view that is the direct child of a top-level window. It gives null until the
  // window exists, and a view nested deeper would not be found.
  static WebKitWebView* find_view() {
    for (GList* w = gtk_window_list_toplevels(); w != nullptr; w = w->next) {
      if (!GTK_IS_BIN(w->data)) continue;
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
      if (child != nullptr && WEBKIT_IS_WEB_VIEW(child)) return WEBKIT_WEB_VIEW(child);
    }
    return nullptr;
  }

  fs::path input_;
  fs::path output_;
  fs::path report_;
  Stage stage_ = Stage::WaitingForJob;
  // True from the start of a look until `seen` gets its result. A plain bool is enough, as both
  // run on the main loop's thread.
  bool probing_ = false;
};

TEST(WindowExport, ThePageAddsAFileAndExportsIt) {
  testing::TestDisplay display;
  if (display.name().empty()) GTEST_SKIP() << "no X display and no Xvfb";
  testing::TempDir dir;
  const fs::path input = dir.path() / "two pages.pdf";
  input_fixtures::write_bytes(input, input_fixtures::pdf_with_pages({input_fixtures::letter_page, input_fixtures::letter_page}));
  const fs::path output = dir.path() / "out" / "imposed.pdf";
  fs::create_directories(output.parent_path());
  const fs::path report = dir.path() / "page.json";
  fs::create_directories(dir.path() / "cache");

  // The environment is set inside the child, before GTK opens a display, and leaves the test
  // process as it was. Without WAYLAND_DISPLAY GTK does not pick a Wayland session over the test's
  // X display, and the XDG folders keep the user's own data out of the run.
  const auto code = testing::run_in_child(
      [&] {
        ::setenv("DISPLAY", display.name().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("HOME", dir.path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir.path() / "cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
        PageDriver driver(input, output, report);
        driver.start();
        run({.build_states = manage_app_state, .commands = std::make_shared<ShellCommands>(Runtime::global())});
      },
      90s);

  // Read before the exit code is checked, so that a failure can print the last page seen.
  const auto page = folv::core::parse_json(input_fixtures::read_bytes(report));
  ASSERT_TRUE(page) << "the page was never seen";
  EXPECT_EQ(code, 0) << folv::core::write_json(*page);
  EXPECT_EQ((*page)["inputs"], Json::array({"two pages.pdf (2 pages)"}));
  EXPECT_EQ((*page)["input_status"], "");
  EXPECT_EQ((*page)["export_status"], "Exported to " + output.string() + ".");
  EXPECT_EQ((*page)["styled"], true);  // the stylesheet reached the page
  ASSERT_TRUE(fs::exists(output));
  // qpdf must be installed, and it exits with a nonzero code for warnings too, so a file that is
  // merely repairable also fails.
  EXPECT_EQ(std::system(fmt::format("qpdf --check '{}' >/dev/null", output.string()).c_str()), 0);
}

}  // namespace
}  // namespace folvane
