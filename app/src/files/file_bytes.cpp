#include "folvane/files/file_bytes.hpp"

#include <unistd.h>

#include <cerrno>

#include "folv/io/regular_file.hpp"

namespace folvane {

std::expected<std::string, int> read_file_bytes(const std::filesystem::path& path) {
  auto file = folv::io::open_regular_file(path);
  if (!file) {
    const folv::io::OpenFailure& failure = file.error();
    if (failure.error != 0) return std::unexpected(failure.error);
    return std::unexpected(failure.directory ? EISDIR : EINVAL);
  }
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(file->fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace folvane
