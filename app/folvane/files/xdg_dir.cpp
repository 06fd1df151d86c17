#include "folvane/files/xdg_dir.hpp"

#include <cstdlib>

namespace folvane {

std::optional<std::filesystem::path> xdg_dir(const char* variable, const std::filesystem::path& under_home) {
  namespace fs = std::filesystem;
  // An empty or relative value is not absolute, so it is ignored and the lookup falls through to
  // HOME.
  if (const char* xdg = std::getenv(variable); xdg != nullptr && fs::path(xdg).is_absolute()) return fs::path(xdg);
  // An empty HOME counts as unset; joining it would give a relative path such as ".config".
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return fs::path(home) / under_home;
  return std::nullopt;
}

}  // namespace folvane
