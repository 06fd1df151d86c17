// The folvane executable.
#include "folvane/dispatch/shell_commands.hpp"
#include "folvane/runtime/runtime.hpp"
#include "folvane/startup/startup.hpp"

// Passes folvane::run a state builder, the shell commands on the global runtime and an exit hook.
int main() {
  folvane::run({.build_states = folvane::manage_app_state,
                .commands = std::make_shared<folvane::ShellCommands>(folvane::Runtime::global()),
                .on_exit = folvane::cancel_running_exports});
}
