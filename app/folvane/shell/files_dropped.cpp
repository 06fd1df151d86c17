/*
 * Builds the event's JSON text by hand and passes it to the app's emit, stopping before that if a
 * path can't be written. Two paths /a and /b give {"paths":["/a","/b"]}, and an empty span gives
 * {"paths":[]}.
 */
#include "folvane/shell/files_dropped.hpp"

#include <folv/core/json.hpp>
#include <folv/core/utf8.hpp>

namespace folvane {

std::expected<std::string, ShellError> files_dropped_payload(std::span<const std::filesystem::path> paths) {
  std::string json = "{\"paths\":[";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& text = paths[i].native();
    // File names on Linux may hold arbitrary bytes, while JSON text must be Unicode.
    if (!folv::core::is_valid_utf8(text)) {
      return std::unexpected(ShellError("JSON error: path contains invalid UTF-8 characters"));
    }
    if (i > 0) json += ',';
    folv::core::append_json_string(json, text);
  }
  json += "]}";
  return json;
}

std::expected<void, ShellError> broadcast_files_dropped(const App& app, std::span<const std::filesystem::path> paths) {
  auto payload = files_dropped_payload(paths);
  if (!payload) return std::unexpected(std::move(payload.error()));
  return app.emit(kFilesDroppedEvent, std::move(*payload));
}

}  // namespace folvane
