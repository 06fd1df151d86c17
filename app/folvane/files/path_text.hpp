// Paths shown as text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace folvane {

// The path's bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// True when `text` holds a NUL byte: the system would read such a path only up to it,
// so it names another file than the one it spells.
bool has_nul_byte(std::string_view text);

// "Path must not contain a NUL byte: {path}", each NUL shown as "\0".
std::string nul_in_path_text(std::string_view path);

// `message` from a reader of the cached copy `stored`, with the copy's path and its file
// name each replaced by the path the user gave, so that messages name the user's file.
std::string naming_user_file(std::string message, const std::filesystem::path& stored,
                             const std::filesystem::path& user);

}  // namespace folvane
