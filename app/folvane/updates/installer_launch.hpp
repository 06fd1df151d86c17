// Starts a verified installer as a detached process that outlives the application.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "folvane/updates/update_error.hpp"

namespace folvane::updates {

// The installer at `path` with `args`, in a session of its own, with the program's own
// environment, working folder and standard streams; never waited for. update_launch
// "cannot start {path}: {reason}" when it cannot be started.
std::expected<void, UpdateError> launch_installer(const std::filesystem::path& path,
                                                  const std::vector<std::string>& args);

}  // namespace folvane::updates
