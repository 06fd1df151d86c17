// The shell's state behind every App and Reply handle.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "folvane/shell/shell.hpp"

namespace folvane::platform {

class ShellCore : public std::enable_shared_from_this<ShellCore> {
 public:
  ShellCore(AppContext context, ManagedStates states, ShellHooks hooks)
      : context(std::move(context)), states(std::move(states)), hooks(std::move(hooks)) {}

  App app() { return App(shared_from_this()); }

  // Main thread: runs `script` in the page, if there is one.
  void evaluate(const std::string& script) const;
  // Main thread: one message the page posted through the bridge.
  void receive(std::string_view message);
  // Main thread: the window and view a page's call comes from, and whether the page is
  // the application's own.
  CallOrigin origin() const;
  // Main thread: tells the run-event handler, then ends the loop with the code (0 when none).
  void request_exit(std::optional<int> code);

  const AppContext context;
  const ManagedStates states;
  ShellHooks hooks;
  std::atomic<bool> loop_ended{false};

  std::thread::id main_thread;

  // Main thread only.
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  GMainLoop* loop = nullptr;
  std::optional<int> exit_code;
};

// Main thread: the window, its web view, the bridge, the asset scheme and the
// navigation rule, shown.
void build_main_window(ShellCore& core);

// Full names of facility commands begin with it: "plugin:fs|read_file".
inline constexpr std::string_view kFacilityPrefix = "plugin:";

// Whether `uri` is under the app's origin.
bool is_app_uri(std::string_view uri);

// Whether the value of FOLVANE_AUTOMATION lets a WebDriver server drive the page: only
// "1" does; unset, empty, "0" or anything else does not.
bool automation_enabled(const char* value);

// The bridge the page talks through, run before any of the page's own scripts.
extern const char* const kBridgeScript;

}  // namespace folvane::platform

namespace folvane::platform {

// Serves the app's origin (see asset_resolver.hpp) to the web views of `web_context`,
// every response with the content-security policy.
void register_app_scheme(WebKitWebContext* web_context, const ShellCore& core);

}  // namespace folvane::platform
