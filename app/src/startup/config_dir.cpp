/*
 * Finds the user's config folder: XDG_CONFIG_HOME if it is an absolute path, else .config under a
 * non-empty HOME, else nothing.
 */
#include "folvane/startup/config_dir.hpp"

#include <cstdlib>

namespace folvane {

std::optional<std::filesystem::path> config_dir() {
  namespace fs = std::filesystem;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && fs::path(xdg).is_absolute()) {
    return fs::path(xdg);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return fs::path(home) / ".config";
  }
  return std::nullopt;
}

}  // namespace folvane
