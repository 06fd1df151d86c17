// Whole files as bytes, with the system's error text on failure.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace folv::color {

// The bytes of the file, or strerror's text for the failing call.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

}  // namespace folv::color
