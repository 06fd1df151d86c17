/*
 * Tests a path text in a fixed order, stopping at the first refusal: NUL bytes while it is still
 * text, then absoluteness, then the type of the file on disk.
 */
#include "folvane/files/command_path.hpp"

#include <utility>

#include <sys/stat.h>

#include <fmt/format.h>

#include "folvane/files/path_text.hpp"

namespace folvane {

std::string CommandPathError::message() const {
  switch (kind_) {
    case Kind::NulByte: return nul_in_path_text(path_);
    case Kind::NotAbsolute: return fmt::format("Path must be absolute: {}", path_);
    case Kind::SpecialFile: return fmt::format("Not a regular file: {}", path_);
  }
  std::unreachable();
}

std::expected<std::filesystem::path, CommandPathError> check_command_path(std::string_view text) {
  using Kind = CommandPathError::Kind;
  if (has_nul_byte(text)) return std::unexpected(CommandPathError(Kind::NulByte, std::string(text)));
  std::filesystem::path path(text);
  if (!path.is_absolute()) return std::unexpected(CommandPathError(Kind::NotAbsolute, path_text(path)));
  struct stat info {};
  // A failing stat, whatever the cause, lets the path through, so passing does not mean that the
  // file exists or can be read.
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
    return std::unexpected(CommandPathError(Kind::SpecialFile, path_text(path)));
  return path;
}

}  // namespace folvane
