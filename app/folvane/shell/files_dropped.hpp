// The event that tells the page which files were dropped onto the window.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "folvane/shell/shell.hpp"

namespace folvane {

inline constexpr std::string_view kFilesDroppedEvent = "folvane:files-dropped";

// {"paths":[...]}: compact, each path's bytes as a JSON string in the order given.
// A path that is not valid UTF-8 fails the whole payload with
// "JSON error: path contains invalid UTF-8 characters".
std::expected<std::string, ShellError> files_dropped_payload(std::span<const std::filesystem::path> paths);

// Sends the event with that payload to the page's listeners; nothing is sent when the
// payload cannot be written. Logs nothing itself.
std::expected<void, ShellError> broadcast_files_dropped(const App& app, std::span<const std::filesystem::path> paths);

}  // namespace folvane
