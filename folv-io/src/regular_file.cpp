#include "folv/io/regular_file.hpp"

#include <fcntl.h>

#include <system_error>

namespace folv::io {

std::string OpenFailure::message() const {
  return error != 0 ? std::system_category().message(error) : std::string("not a regular file");
}

std::expected<RegularFile, OpenFailure> open_regular_file(const std::filesystem::path& path) {
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(OpenFailure{.error = errno});
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(OpenFailure{.error = errno});
  if (!S_ISREG(info.st_mode)) return std::unexpected(OpenFailure{.directory = S_ISDIR(info.st_mode)});
  return RegularFile{std::move(fd), info};
}

}  // namespace folv::io
