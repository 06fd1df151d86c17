/*
 * Opens a path for reading only if it is a regular file, and reads such a file whole into a
 * string. A failure holds an errno value, or error 0 when the path opened but is something else.
 */
#include "folv/io/regular_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <system_error>

namespace folv::io {

std::string OpenFailure::message() const {
  return error != 0 ? std::system_category().message(error) : std::string("not a regular file");
}

std::expected<RegularFile, OpenFailure> open_regular_file(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait. The type is checked on the
  // open descriptor, so the file checked is the file read.
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(OpenFailure{.error = errno});
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(OpenFailure{.error = errno});
  if (!S_ISREG(info.st_mode)) return std::unexpected(OpenFailure{.directory = S_ISDIR(info.st_mode)});
  return RegularFile{std::move(fd), info};
}

std::expected<std::string, OpenFailure> read_whole_file(const std::filesystem::path& path) {
  auto file = open_regular_file(path);
  if (!file) return std::unexpected(file.error());
  std::string bytes;
  // st_size only sizes the reservation: the loop reads until end of file.
  bytes.reserve(static_cast<std::size_t>(file->info.st_size));
  char chunk[1 << 16];
  for (;;) {
    const ssize_t got = ::read(file->fd.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(OpenFailure{.error = errno});
    if (got == 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace folv::io
