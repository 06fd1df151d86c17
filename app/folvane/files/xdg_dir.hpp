// The user's base folders by the XDG rules: the variable's value when it is an absolute
// path, else the fallback under $HOME.
#pragma once

#include <filesystem>
#include <optional>

namespace folvane {

// None without either.
std::optional<std::filesystem::path> xdg_dir(const char* variable, const std::filesystem::path& under_home);

}  // namespace folvane
