/*
 * Appends the shell's identifier to the base folder xdg_dir finds, or returns an error text when
 * there is none.
 */
#include "folvane/platform/app_cache_dir.hpp"

#include "folvane/files/xdg_dir.hpp"
#include "folvane/platform/app_context.hpp"

namespace folvane {

std::expected<std::filesystem::path, std::string> app_cache_dir() {
  auto base = xdg_dir("XDG_CACHE_HOME", ".cache");
  if (!base) return std::unexpected(std::string("No user cache directory is available"));
  return *base / std::string(shell_identifier());
}

}  // namespace folvane
