// The folvane executable.
#include "folvane/runtime.hpp"
#include "folvane/shell_commands.hpp"
#include "folvane/startup.hpp"

// There is no return statement, so the exit status is 0 whenever run returns normally.
int main() {
  folvane::run({.build_states = folvane::manage_app_state,
                .commands = std::make_shared<folvane::ShellCommands>(folvane::Runtime::global()),
                .on_exit = folvane::cancel_running_exports});
}
