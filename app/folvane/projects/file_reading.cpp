#include "folvane/projects/file_reading.hpp"

#include <unistd.h>

#include <cerrno>

#include "folv/core/digest.hpp"
#include "folv/io/regular_file.hpp"

namespace folvane {
namespace {

std::error_code os_error(int error) { return {error, std::system_category()}; }

// The file opened for reading when it is a regular one; a folder is EISDIR, any other
// file that is not a regular one EINVAL.
std::expected<folv::io::RegularFile, std::error_code> open_for_reading(const std::filesystem::path& path) {
  auto file = folv::io::open_regular_file(path);
  if (file) return std::move(*file);
  const folv::io::OpenFailure& failure = file.error();
  return std::unexpected(os_error(failure.error != 0 ? failure.error : failure.directory ? EISDIR : EINVAL));
}

// Reads up to `n` bytes into `out`; the count read, 0 at the end.
std::expected<std::size_t, std::error_code> read_some(int fd, char* out, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd, out, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(os_error(errno));
  }
}

}  // namespace

std::expected<std::string, std::variant<std::error_code, FileTooLarge>> read_file_at_most(
    const std::filesystem::path& path, std::uint64_t max) {
  auto file = open_for_reading(path);
  if (!file) return std::unexpected(file.error());
  const auto size = static_cast<std::uint64_t>(file->info.st_size);
  if (size > max) return std::unexpected(FileTooLarge{size});
  // The file may grow while it is read: read one byte past the bound to see it.
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t at = 0;
  for (;;) {
    if (at == bytes.size()) bytes.resize(std::min<std::uint64_t>(max + 1, bytes.size() + (1 << 16)));
    auto got = read_some(file->fd.get(), bytes.data() + at, bytes.size() - at);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    at += *got;
    if (at > max) return std::unexpected(FileTooLarge{at});
  }
  bytes.resize(at);
  return bytes;
}

std::expected<std::string, std::error_code> file_sha256_hex(const std::filesystem::path& path) {
  auto file = open_for_reading(path);
  if (!file) return std::unexpected(file.error());
  folv::core::Sha256Stream digest;
  std::string buffer(1 << 16, '\0');
  for (;;) {
    auto got = read_some(file->fd.get(), buffer.data(), buffer.size());
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    digest.update(std::string_view(buffer).substr(0, *got));
  }
  return std::move(digest).finish();
}

}  // namespace folvane
