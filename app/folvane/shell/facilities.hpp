// The shell's facilities the page calls under "plugin:{facility}|{command}" besides the
// dialogs, each answering a call when it names one of its commands (false leaves it to
// others). Permissions are checked before any of them is asked.
#pragma once

#include "shell_core.hpp"

namespace folvane::platform {

// "plugin:app|": name, version, identifier, toolkit_version → text.
bool handle_app_call(ShellCore& core, CommandCall& call);

// "plugin:fs|" {path}: exists → bool; mkdir (options.recursive) → null; read_dir →
// [{name, isDirectory, isFile, isSymlink}]; read_file → [byte]; read_text_file → text.
// Only paths inside the application's cache, configuration and data folders.
bool handle_file_call(ShellCore& core, CommandCall& call);

// "plugin:opener|": open_url {url} for the granted kinds of link; reveal_item_in_dir
// {path} opens the folder that holds it.
bool handle_opener_call(ShellCore& core, CommandCall& call);

// "plugin:window|": the window's title, size, position, state and scale queries,
// set_title {value}, internal_toggle_maximize.
bool handle_window_call(ShellCore& core, CommandCall& call);

}  // namespace folvane::platform
