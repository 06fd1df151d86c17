/*
 * Reads a regular file to its end through its descriptor in 64 KiB pieces and returns the gathered
 * bytes, or the error text of the call that failed.
 */
#include "read_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "folv/io/regular_file.hpp"

namespace folv::color {

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  auto file = io::open_regular_file(path);
  if (!file) return std::unexpected(file.error().message());
  std::string bytes;
  char chunk[1 << 16];
  while (true) {
    const ssize_t got = ::read(file->fd.get(), chunk, sizeof chunk);
    if (got < 0) {
      // A signal can interrupt a read before data arrives; the loop then repeats it instead of
      // failing.
      if (errno == EINTR) continue;
      return std::unexpected(std::string(std::strerror(errno)));
    }
    if (got == 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace folv::color
