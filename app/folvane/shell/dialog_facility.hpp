// The dialog facility the page calls besides the program's commands: message, open and
// save dialogs under the names "plugin:dialog|message", "plugin:dialog|open" and
// "plugin:dialog|save".
#pragma once

#include "folvane/shell/shell.hpp"

namespace folvane::platform {

// Answers `call` when it names a dialog facility command; false leaves it to others.
// Each takes its settings under the argument "options":
//
//   open    {title?, multiple?, filters?: [{name, extensions}]} → null | path | [path]
//   save    {title?, filters?, defaultPath?}                     → null | path
//   message {message, title?, kind?: "info" | "warning" | "error"} → true when OK was chosen
bool handle_dialog_call(const App& app, CommandCall& call);

}  // namespace folvane::platform
