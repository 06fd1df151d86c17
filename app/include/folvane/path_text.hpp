// Paths shown as text.
#pragma once

#include <filesystem>
#include <string>

namespace folvane {

// The path's bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace folvane
