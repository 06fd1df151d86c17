// The shell's application cache folder: the shell's identifier under the user's cache
// folder ($XDG_CACHE_HOME when absolute, else $HOME/.cache). It holds the update folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace folvane {

// "No user cache directory is available" without either variable.
std::expected<std::filesystem::path, std::string> app_cache_dir();

}  // namespace folvane
