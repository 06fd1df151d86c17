// Reading a whole file with the system's error number on failure, never an exception.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace folvane {

// The bytes of a regular file, or errno (ENOENT for a missing file, EISDIR for a folder,
// EINVAL for a FIFO, a device or a socket, which is never read, so never waited on).
std::expected<std::string, int> read_file_bytes(const std::filesystem::path& path);

}  // namespace folvane
