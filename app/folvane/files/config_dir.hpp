// The user's roaming application-data folder.
#pragma once

#include <filesystem>
#include <optional>

namespace folvane {

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config; none without either.
std::optional<std::filesystem::path> config_dir();

}  // namespace folvane
