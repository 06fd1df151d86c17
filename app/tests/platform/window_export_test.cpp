// The whole way through the window: the real page, bridge, dialogs and command layer add a
// PDF and export it, driven the way a user would, by pressing the buttons and answering the
// file dialogs they open.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <folv/core/json.hpp>

#include "folvane/dispatch/shell_commands.hpp"
#include "folvane/runtime/runtime.hpp"
#include "folvane/startup/startup.hpp"
#include "inputs/inputs_fixtures.hpp"
#include "platform/window_harness.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using folv::core::Json;

// What the page shows, as a JSON text.
constexpr char kProbe[] = R"(JSON.stringify({
  job: document.getElementById('status').textContent,
  inputs: [...document.querySelectorAll('#inputs .file-name')].map((item) => item.textContent),
  input_status: document.querySelector('#inputs .status').textContent,
  export_status: document.querySelector('#export .status').textContent,
  output_path: document.querySelector('#export form').elements.output_path.value,
  styled: document.styleSheets.length > 0 && document.styleSheets[0].cssRules.length > 0,
}))";

// The literal comes back with its own quotes and escapes, so callers put it into a script bare.
// JSON string syntax is also valid JavaScript, which lets a selector or a path with quotes or
// backslashes through unchanged.
std::string js_string(std::string_view text) {
  std::string literal;
  folv::core::append_json_string(literal, text);
  return literal;
}

// Presses one of a form's buttons.
std::string press(std::string_view form, std::string_view button) {
  // `form` is a CSS selector, while `button` is the control's name, looked up in the form's
  // `elements`.
  return fmt::format("document.querySelector({}).elements[{}].click();", js_string(form), js_string(button));
}

// The file dialog on screen, if one is.
GtkFileChooser* shown_file_dialog() {
  // With several visible choosers the last in GTK's list wins; null means there is none to answer.
  GtkFileChooser* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
      found = GTK_FILE_CHOOSER(w->data);
    }
  }
  // Frees the list's nodes only; the windows belong to GTK.
  g_list_free(windows);
  return found;
}

bool chosen_is(GtkFileChooser* chooser, const fs::path& path) {
  // The name is a fresh copy to be freed here, or null while nothing is chosen, which counts as a
  // different path.
  gchar* chosen = gtk_file_chooser_get_filename(chooser);
  const bool same = chosen != nullptr && path == chosen;
  g_free(chosen);
  return same;
}

bool starts_with(const Json& page, const char* key, std::string_view prefix) {
  return page[key].is_string() && page[key].get<std::string>().starts_with(prefix);
}

// Steps the page through adding the input and exporting it, writing what the page shows
// to `report` after every look, and closes the window when the export has ended. The
// output path is chosen in the save dialog, or typed into its field when `typed`.
class PageDriver {
 public:
  PageDriver(fs::path input, fs::path output, fs::path report, bool typed = false)
      : input_(std::move(input)), output_(std::move(output)), report_(std::move(report)), typed_(typed) {}

  // Only registers the timer: nothing happens until the GTK main loop runs, and the driver must
  // outlive that loop, as the timer holds a bare pointer to it.
  void start() { g_timeout_add(200, &PageDriver::tick, this); }

 private:
  // The report stores the stage as its number, counted from 0, so a report left with 2 shows a run
  // that stopped while adding the input.
  enum class Stage { WaitingForJob, ChoosingInput, Adding, ChoosingOutput, Exporting, Done };

  static gboolean tick(gpointer data) {
    auto* self = static_cast<PageDriver*>(data);
    if (self->stage_ == Stage::Done) return G_SOURCE_REMOVE;
    // Dialogs are answered before the pending look is checked, so a look that has not returned
    // does not hold up an open dialog.
    self->answer_dialog();
    if (self->probing_) return G_SOURCE_CONTINUE;
    WebKitWebView* view = find_view();
    if (view == nullptr) return G_SOURCE_CONTINUE;
    // One look at a time: the script's result arrives later in `seen`, which clears the flag, and
    // ticks in between only answer dialogs.
    self->probing_ = true;
    webkit_web_view_evaluate_javascript(view, kProbe, -1, nullptr, nullptr, nullptr, &PageDriver::seen, self);
    return G_SOURCE_CONTINUE;
  }

  static void seen(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<PageDriver*>(data);
    auto* view = WEBKIT_WEB_VIEW(source);
    // Cleared before any early return; otherwise one failed look would end all later ones and the
    // run would sit until its timeout.
    self->probing_ = false;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(view, result, nullptr);
    if (value == nullptr) return;  // the page is still loading
    gchar* text = jsc_value_to_string(value);
    g_object_unref(value);
    const auto page = folv::core::parse_json(text);
    g_free(text);
    if (page) self->advance(view, *page);
  }

  // Takes one look at the page and moves at most one stage on. Each button is pressed on the way
  // out of a stage, so later looks do not press it again.
  void advance(WebKitWebView* view, const Json& page) {
    Json report = page;
    report["stage"] = static_cast<int>(stage_);
    GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    report["window_title"] = gtk_window_get_title(window);
    report["window_has_icon"] = gtk_window_get_icon(window) != nullptr;
    // Each look replaces the file, so the test reads the last one. It is written before the stage
    // changes: a run that ends at the export's message leaves 4 (Exporting), not 5.
    std::ofstream(report_) << folv::core::write_json(report);
    switch (stage_) {
      case Stage::WaitingForJob:
        if (starts_with(page, "job", "No job")) return finish();
        // An empty job status means the page is ready; other text means wait, except "No job",
        // which ends the run above.
        if (page["job"] != "") return;
        run(view, press("#inputs form", "browse"));
        stage_ = Stage::ChoosingInput;
        return;
      // The page's looks do not leave this stage; `answer_dialog` does, once it accepts the input.
      case Stage::ChoosingInput: return;
      case Stage::Adding:
        // Any status other than empty or the progress text is taken as a failure to add, and the
        // report keeps it for the test to show.
        if (page["input_status"] != "" && page["input_status"] != "Adding\u2026") return finish();
        if (page["inputs"].size() != 1) return;
        run(view, typed_ ? type_output() : press("#export form", "choose"));
        stage_ = Stage::ChoosingOutput;
        return;
      case Stage::ChoosingOutput:
        // Holds for both ways of giving the path: the export starts only when the field itself
        // shows it.
        if (page["output_path"] != output_.string()) return;
        run(view, press("#export form", "start"));
        stage_ = Stage::Exporting;
        return;
      case Stage::Exporting:
        // The prefix fits both "Exported to ..." and "Export failed: ...", so a refusal ends the
        // run as well; the test tells them apart in the report.
        if (starts_with(page, "export_status", "Export")) finish();
        return;
      case Stage::Done: return;
    }
  }

  // Answers the open dialog with the input, once the dialog shows it chosen, and the save
  // dialog with the output's folder and name.
  void answer_dialog() {
    GtkFileChooser* chooser = shown_file_dialog();
    if (chooser == nullptr) return;
    const fs::path& wanted = stage_ == Stage::ChoosingInput ? input_ : output_;
    // Folder and name are set once; later ticks only wait until the dialog reports the full path
    // as chosen.
    if (stage_ == Stage::ChoosingOutput && !output_named_) {
      gtk_file_chooser_set_current_folder(chooser, output_.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, output_.filename().c_str());
      output_named_ = true;
    } else if (stage_ == Stage::ChoosingInput && !chosen_is(chooser, input_)) {
      // Asked again on every tick until the dialog reports the file.
      gtk_file_chooser_select_filename(chooser, input_.c_str());  // chosen once its folder has loaded
    }
    if ((stage_ != Stage::ChoosingInput && stage_ != Stage::ChoosingOutput) || !chosen_is(chooser, wanted)) return;
    // Changed before the response, whose handlers run inside the call below. The output has no
    // such step: its stage ends when the page shows the path.
    if (stage_ == Stage::ChoosingInput) stage_ = Stage::Adding;
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  }

  // Ends the run at the page's final message, or at an error that stops the way there.
  void finish() {
    // The next tick sees this and removes its timer, so no further look overwrites the report.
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

  std::string type_output() const {
    // Setting `value` from a script fires no event, so the input event is sent by hand for the
    // page's listeners to notice the text.
    return fmt::format(
        "const field = document.querySelector('#export form').elements.output_path; field.value = {}; "
        "field.dispatchEvent(new Event('input'));",
        js_string(output_.string()));
  }

  static void run(WebKitWebView* view, const std::string& script) {
    // No callback, so a script error goes unseen here; it shows as a stage that does not move on.
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  static WebKitWebView* find_view() {
    for (GList* w = gtk_window_list_toplevels(); w != nullptr; w = w->next) {
      // Only a web view that is a window's direct child is found. Null, as before the window
      // exists, makes `tick` try again.
      if (!GTK_IS_BIN(w->data)) continue;
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
      if (child != nullptr && WEBKIT_IS_WEB_VIEW(child)) return WEBKIT_WEB_VIEW(child);
    }
    return nullptr;
  }

  fs::path input_;
  fs::path output_;
  fs::path report_;
  bool typed_ = false;
  Stage stage_ = Stage::WaitingForJob;
  bool probing_ = false;
  bool output_named_ = false;
};

// The program run in a child under `display`, its folders in `dir`, driven by a PageDriver.
std::optional<int> drive(const testing::TestDisplay& display, const fs::path& dir, PageDriver& driver) {
  fs::create_directories(dir / "cache");
  // The child works on its own copy of the driver, so the caller's object does not change; results
  // come back through the report file and the exit code. A run over 90 seconds is killed and gives
  // no code, which fails the comparison with 0.
  return testing::run_in_child(
      [&] {
        ::setenv("DISPLAY", display.name().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("HOME", dir.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        // The timer must be in place before `run`, which takes over the process with its main
        // loop. If `run` returned, the child would exit with 99.
        driver.start();
        run({.build_states = manage_app_state, .commands = std::make_shared<ShellCommands>(Runtime::global())});
      },
      90s);
}

std::string two_pages() {
  return input_fixtures::pdf_with_pages({input_fixtures::a4_page, input_fixtures::a4_page});
}

TEST(WindowExport, ThePageAddsAChosenFileAndExportsItWhereTheUserSaid) {
  testing::TestDisplay display;
  FOLV_SKIP_WITHOUT(!display.name().empty(), "no X display and no Xvfb");
  testing::TempDir dir;
  const fs::path input = dir.path() / "two pages.pdf";
  input_fixtures::write_bytes(input, two_pages());
  const fs::path output = dir.path() / "out" / "imposed.pdf";
  // The folder must exist beforehand, as the driver points the save dialog at it.
  fs::create_directories(output.parent_path());
  const fs::path report = dir.path() / "page.json";

  PageDriver driver(input, output, report);
  const auto code = drive(display, dir.path(), driver);

  // Read before the exit code is checked, so that a failed run prints the last page seen.
  const auto page = folv::core::parse_json(input_fixtures::read_bytes(report));
  ASSERT_TRUE(page) << "the page was never seen";
  EXPECT_EQ(code, 0) << folv::core::write_json(*page);
  EXPECT_EQ((*page)["inputs"], Json::array({"two pages.pdf (2 pages)"}));
  EXPECT_EQ((*page)["input_status"], "");
  EXPECT_EQ((*page)["output_path"], output.string());
  EXPECT_EQ((*page)["export_status"], "Exported to " + output.string() + ".");
  EXPECT_EQ((*page)["styled"], true);  // the stylesheet reached the page
  EXPECT_EQ((*page)["window_title"], "Folvane");
  EXPECT_EQ((*page)["window_has_icon"], true);
  ASSERT_TRUE(fs::exists(output));
  EXPECT_EQ(std::system(fmt::format("qpdf --check '{}' >/dev/null", output.string()).c_str()), 0);
}

TEST(WindowExport, AnExportOntoTheFileTheInputWasAddedFromIsRefused) {
  testing::TestDisplay display;
  FOLV_SKIP_WITHOUT(!display.name().empty(), "no X display and no Xvfb");
  testing::TempDir dir;
  const fs::path input = dir.path() / "two pages.pdf";
  input_fixtures::write_bytes(input, two_pages());
  const fs::path report = dir.path() / "page.json";

  // Input and output are the same path, and `true` types it into the field, so no save dialog
  // takes part.
  PageDriver driver(input, input, report, true);
  const auto code = drive(display, dir.path(), driver);

  const auto page = folv::core::parse_json(input_fixtures::read_bytes(report));
  ASSERT_TRUE(page) << "the page was never seen";
  // A refused export is still a normal run: the program must exit with 0, and the refusal shows
  // only in the page's message.
  EXPECT_EQ(code, 0) << folv::core::write_json(*page);
  EXPECT_EQ((*page)["export_status"],
            "Export failed: Output path is the file the input \"two pages.pdf\" was added from and would overwrite "
            "it: " + input.string());
  // Compares with a newly built fixture, which relies on `two_pages` giving the same bytes on each
  // call.
  EXPECT_EQ(input_fixtures::read_bytes(input), two_pages());
}

}  // namespace
}  // namespace folvane
