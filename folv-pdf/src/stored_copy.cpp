#include "folv/pdf/stored_copy.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "folv/core/digest.hpp"
#include "folv/io/regular_file.hpp"

namespace folv::pdf {
namespace {

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The SHA-256 of the open file's content, read from its start.
std::expected<std::string, std::error_code> content_digest(int fd) {
  core::Sha256Stream digest;
  std::vector<char> buffer(std::size_t{1} << 20);
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(std::error_code(errno, std::system_category()));
    if (got == 0) return std::move(digest).finish();
    digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    at += got;
  }
}

}  // namespace

std::string StoredCopyError::message(std::string_view input_name) const {
  if (kind == Kind::Unreadable) {
    return fmt::format("input {}: its copy in the cache cannot be read ({}); add it again", input_name, reason);
  }
  return fmt::format("input {} has changed in the cache since it was added; add it again", input_name);
}

bool StoredCopies::Identity::operator==(const Identity& other) const {
  return device == other.device && inode == other.inode && size == other.size && same_time(modified, other.modified) &&
         same_time(changed, other.changed) && hash_hex == other.hash_hex;
}

StoredCopies& StoredCopies::global() {
  static StoredCopies copies;
  return copies;
}

std::expected<void, StoredCopyError> StoredCopies::check(const std::filesystem::path& path, std::string_view hash_hex) {
  auto file = io::open_regular_file(path);
  if (!file) return std::unexpected(StoredCopyError{StoredCopyError::Kind::Unreadable, file.error().message()});
  const struct stat& info = file->info;
  Identity identity{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim, std::string(hash_hex)};
  {
    std::lock_guard lock(mutex_);
    if (auto known = unchanged_.find(path); known != unchanged_.end() && known->second == identity) return {};
  }
  auto digest = content_digest(file->fd.get());
  if (!digest) return std::unexpected(StoredCopyError{StoredCopyError::Kind::Unreadable, digest.error().message()});
  std::lock_guard lock(mutex_);
  if (*digest != hash_hex) {
    unchanged_.erase(path);
    return std::unexpected(StoredCopyError{StoredCopyError::Kind::Changed, {}});
  }
  unchanged_.insert_or_assign(path, std::move(identity));
  return {};
}

void StoredCopies::remember(const std::filesystem::path& path, const struct stat& written, std::string_view hash_hex) {
  struct stat now {};
  if (::stat(path.c_str(), &now) != 0) return;
  if (now.st_dev != written.st_dev || now.st_ino != written.st_ino || now.st_size != written.st_size ||
      !same_time(now.st_mtim, written.st_mtim)) {
    return;
  }
  std::lock_guard lock(mutex_);
  unchanged_.insert_or_assign(path,
                              Identity{now.st_dev, now.st_ino, now.st_size, now.st_mtim, now.st_ctim, std::string(hash_hex)});
}

}  // namespace folv::pdf
