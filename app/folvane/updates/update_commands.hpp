// The two update commands of the front end: update_check replies with the offered
// update or null; update_install checks again, downloads and verifies the installer,
// starts it and asks the shell to end the application with code 0.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "folvane/commands/app_state.hpp"
#include "folvane/commands/commands.hpp"
#include "folvane/commands/event_emitter.hpp"
#include "folvane/updates/update_settings.hpp"

namespace folvane::updates {

// What update_install needs of the shell.
struct InstallHost {
  // The shell's application cache folder, or its description of why there is none.
  std::function<std::expected<std::filesystem::path, std::string>()> cache_dir;
  // Where "update_progress" goes.
  std::shared_ptr<EventEmitter> events;
  // Asks for the end of the application with this exit code; returns at once.
  std::function<void(int)> exit;
};

// Blocking: run them on a blocking-pool thread.
CommandResult update_check(AppState& state, const UpdateSettings& settings);
// Refused while an export runs, since the application ends once the installer starts.
CommandResult update_install(AppState& state, const UpdateSettings& settings, const InstallHost& host);

}  // namespace folvane::updates
