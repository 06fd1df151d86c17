// Whole files as bytes, with the system's error text on failure.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace folv::color {

// The bytes of a regular file, opened without blocking; the system's text for the failing
// call, or "not a regular file" for a FIFO, a device or a folder.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

}  // namespace folv::color
