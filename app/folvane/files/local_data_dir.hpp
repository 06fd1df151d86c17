// The user's local application-data folder.
#pragma once

#include <filesystem>
#include <optional>

namespace folvane {

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; none without either.
std::optional<std::filesystem::path> local_data_dir();

// The product folder under it, which holds the caches and the logs.
inline constexpr const char* kProductFolder = "Folvane";

}  // namespace folvane
