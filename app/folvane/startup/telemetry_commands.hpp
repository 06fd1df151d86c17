// The crash-report consent commands, over the file of telemetry_consent.hpp.
#pragma once

#include <filesystem>
#include <optional>

#include "folvane/commands/commands.hpp"

namespace folvane {

// The consent stored under the roaming application-data folder (none: "No user config
// directory is available").
CommandResult telemetry_get(const std::optional<std::filesystem::path>& config_dir);
CommandResult telemetry_set(const std::optional<std::filesystem::path>& config_dir, bool enabled);

}  // namespace folvane
