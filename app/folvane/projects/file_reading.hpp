// Reading the files a project save or open takes in: only regular files (a FIFO or a
// device would block or never end), with bounded memory.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

namespace folvane {

// A file longer than the bound that was asked for, with its length.
struct FileTooLarge {
  std::uint64_t size = 0;
};

// The whole file when it holds at most `max` bytes.
std::expected<std::string, std::variant<std::error_code, FileTooLarge>> read_file_at_most(
    const std::filesystem::path& path, std::uint64_t max);

// The SHA-256 text of the file's content, read in pieces.
std::expected<std::string, std::error_code> file_sha256_hex(const std::filesystem::path& path);

}  // namespace folvane
