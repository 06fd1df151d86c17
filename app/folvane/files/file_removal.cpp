/*
 * Tries the removal first and checks for the name only on failure.
 */
#include "folvane/files/file_removal.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace folvane {

std::error_code remove_file_if_present(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  // Saved before `lstat`, which may overwrite errno.
  const std::error_code error(errno, std::generic_category());
  struct stat st {};
  // `lstat` does not follow links, so a dangling link still counts as present.
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return {};
  return error;
}

}  // namespace folvane
