// Paths shown as text.
#pragma once

#include <filesystem>
#include <string>

namespace folvane {

// The path's bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// `message` from a reader of the cached copy `stored`, with the copy's path and its file
// name each replaced by the path the user gave, so that messages name the user's file.
std::string naming_user_file(std::string message, const std::filesystem::path& stored,
                             const std::filesystem::path& user);

}  // namespace folvane
