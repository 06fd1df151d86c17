// The life of the process: logging, the application state, the window and its run
// loop, and the start-up failure dialog when the application cannot start.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "folvane/commands/managed_states.hpp"
#include "folvane/platform/frontend_assets.hpp"
#include "folvane/shell/shell.hpp"

namespace folvane {

// What the command layer brings to the start.
struct StartupParts {
  // Builds the managed states into the registry; an error text is the application
  // state's failure, which makes the start show the failure dialog.
  std::function<std::expected<void, std::string>(ManagedStates&)> build_states;
  std::shared_ptr<CommandHandler> commands;
  // Runs when the window's loop has ended, before the process exits.
  std::function<void(App&)> on_exit;
  FrontendAssets assets = embedded_frontend_assets();
};

inline constexpr std::string_view kStartupFailureTitle = "Folvane \u2013 startup error";

// Sets up logging, builds the states, builds the application context on a thread with
// an 8 MiB stack and runs the window's loop; ends the process with the loop's exit
// code, or 101 when the shell itself cannot start.
[[noreturn]] void run(StartupParts parts);

// The setup hook. Without a start-up error it schedules the drop targets of the main
// window; with one it hides the main window and shows the failure dialog from a thread
// of its own, which ends the application with exit code 1.
std::expected<void, ShellError> setup(App& app, const std::optional<std::string>& startup_error);

// Logs the end of the run loop.
void on_run_event(App& app, RunEvent event);

// "Folvane cannot start.\n\n{}", shown in a blocking error dialog; then exit code 1.
void show_startup_failure_dialog(App app, std::string startup_error);

}  // namespace folvane
