// Files dropped onto the window reach the page through drop targets of our own on the
// window and every widget inside it, installed again a few times after start so that
// widgets the web view adds late are covered too.
#pragma once

#include "folvane/shell/shell.hpp"

namespace folvane {

// The window-message filter step before drop targets are installed. X11 filters no drop
// messages between processes, so there is nothing to let through.
void uipi_allow_drop_messages(GtkWidget* window);

// Main thread: replaces the drop targets of `window` and of every widget inside it with
// new ones that send dropped files as "folvane:files-dropped".
void install_drop_targets(const App& app, GtkWidget* window);

// Main thread: installs the drop targets 0.3, 1.0, 2.5 and 5.5 seconds from now.
void schedule_drag_drop_fix(App app, GtkWidget* window);

}  // namespace folvane
