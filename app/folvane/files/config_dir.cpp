/*
 * Names the folder through `xdg_dir` and leaves creating it to callers.
 */
#include "folvane/files/config_dir.hpp"

#include "folvane/files/xdg_dir.hpp"

namespace folvane {

std::optional<std::filesystem::path> config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

}  // namespace folvane
