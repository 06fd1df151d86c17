// The command layer as the shell sees it: the application state registered as managed
// state, and the dispatcher as the shell's command handler, sending events through the
// running application.
#pragma once

#include <expected>
#include <string>

#include "folvane/commands/managed_states.hpp"
#include "folvane/shell/shell.hpp"
#include "folvane/runtime/runtime.hpp"

namespace folvane {

// Builds the application state and registers it; its error is the start-up failure.
std::expected<void, std::string> manage_app_state(ManagedStates& states);

// At exit: cancels the exports still running and waits a bounded time for them to remove
// their partial files.
void cancel_running_exports(App& app);

class ShellCommands final : public CommandHandler {
 public:
  explicit ShellCommands(Runtime& runtime) : runtime_(runtime) {}
  bool handle(App& app, CommandCall& call) override;

 private:
  Runtime& runtime_;
};

}  // namespace folvane
