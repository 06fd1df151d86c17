// Reading a whole file with the system's error number on failure, never an exception.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace folvane {

// The file's bytes, or errno (ENOENT for a missing file, EISDIR for a folder).
std::expected<std::string, int> read_file_bytes(const std::filesystem::path& path);

}  // namespace folvane
