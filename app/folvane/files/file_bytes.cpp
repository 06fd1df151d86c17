/*
 * Folds the two-part failure of the underlying reader into a single errno value.
 */
#include "folvane/files/file_bytes.hpp"

#include <cerrno>

#include "folv/io/regular_file.hpp"

namespace folvane {

std::expected<std::string, int> read_file_bytes(const std::filesystem::path& path) {
  auto bytes = folv::io::read_whole_file(path);
  if (!bytes) {
    const folv::io::OpenFailure& failure = bytes.error();
    // A nonzero `error` is passed on as it is; zero means no system error was recorded, so one is
    // chosen here.
    if (failure.error != 0) return std::unexpected(failure.error);
    return std::unexpected(failure.directory ? EISDIR : EINVAL);
  }
  return std::move(*bytes);
}

}  // namespace folvane
