/*
 * Writes go to a temporary file beside the target, which a rename then puts in the target's place.
 * `create` opens it, `write` and `write_at` fill it, and `commit` flushes, closes and renames it,
 * in that order. `fd_` holds the state they share: once it is -1, writes and commits are refused,
 * while `abandon` and the destructor have nothing to do. Failed writes and commits go through
 * `fail`, which removes the temporary file and adds its path to the error if it stays.
 */
#include "folv/io/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "folv/io/scoped_fd.hpp"

namespace folv::io {
namespace {

// Shared by the whole process, so two threads writing the same target still get different names;
// the process id in the name separates processes.
std::atomic<std::uint64_t> temp_counter{0};

std::string os_error(int error) { return std::system_category().message(error); }

IoError failure(std::string_view what, const std::filesystem::path& path, int error) {
  return IoError(fmt::format("cannot {} {}: {}", what, path.string(), os_error(error)), os_error(error));
}

// Removes the temporary file; none when it is gone, else what says where it was left.
std::optional<std::string> remove_temporary(const std::filesystem::path& temp) {
  if (::unlink(temp.c_str()) == 0 || errno == ENOENT) return std::nullopt;
  return fmt::format("the temporary file {} could not be removed: {}", temp.string(), os_error(errno));
}

}  // namespace

std::expected<AtomicFile, IoError> AtomicFile::create(const std::filesystem::path& target) {
  std::filesystem::path folder = target.parent_path();
  std::string name = target.filename().string();
  // A stale file of a crashed run may hold a name: take the next one.
  for (int attempt = 0;; ++attempt) {
    // For target "/a/b.txt", process 41 and counter 0 this is "/a/.b.txt.41.0.tmp". It has to be
    // in the target's folder because `rename` cannot cross file systems.
    std::filesystem::path temp = folder / fmt::format(".{}.{}.{}.tmp", name, ::getpid(), temp_counter.fetch_add(1));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return AtomicFile(fd, target, std::move(temp));
    // Only a name already taken leads to another try, and at most 17 names are tried (attempts 0
    // to 16).
    if (errno != EEXIST || attempt == 16) return std::unexpected(failure("create", temp, errno));
  }
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), target_(std::move(other.target_)), temp_(std::move(other.temp_)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    // The file held until now is given up first, or its descriptor and temporary file would be
    // left behind.
    discard();
    fd_ = std::exchange(other.fd_, -1);
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
  }
  return *this;
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  if (fd_ < 0) return;
  ::close(std::exchange(fd_, -1));
  ::unlink(temp_.c_str());
}

IoError AtomicFile::fail(IoError error) {
  // `commit` may have closed the descriptor already, so only the removal is certain to be needed
  // here.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  const std::optional<std::string> left = remove_temporary(temp_);
  if (!left) return error;
  // In the text and the cause alike, since callers show either.
  return IoError(error.text() + "; " + *left, error.cause() + "; " + *left);
}

std::expected<void, IoError> AtomicFile::abandon() {
  if (fd_ < 0) return {};
  ::close(std::exchange(fd_, -1));
  if (std::optional<std::string> left = remove_temporary(temp_)) return std::unexpected(IoError(*left));
  return {};
}

IoError AtomicFile::discarded() const {
  return IoError(fmt::format("cannot write {}: an earlier write failed", target_.string()));
}

std::expected<void, IoError> AtomicFile::write(std::string_view bytes) {
  if (fd_ < 0) return std::unexpected(discarded());
  if (const int error = write_all(fd_, bytes); error != 0) {
    // A partial file must never reach the target.
    return std::unexpected(fail(failure("write", temp_, error)));
  }
  return {};
}

std::expected<void, IoError> AtomicFile::write_at(std::uint64_t offset, std::string_view bytes) {
  if (fd_ < 0) return std::unexpected(discarded());
  // A short write goes on where it stopped: if 4 of 10 bytes at offset 100 are written, the next
  // call writes 6 at 104.
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return std::unexpected(fail(failure("write", temp_, errno)));
    bytes.remove_prefix(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
  return {};
}

std::expected<void, IoError> AtomicFile::commit() {
  if (fd_ < 0) return std::unexpected(discarded());
  // The flush precedes the rename, so the target's name is not moved to data the disk has yet to
  // take.
  if (::fsync(fd_) != 0) return std::unexpected(fail(failure("flush", temp_, errno)));
  // `fd_` becomes -1 even when the close fails, so `fail` does not close the number again. After a
  // successful rename it also keeps the destructor from unlinking anything.
  if (::close(std::exchange(fd_, -1)) != 0) return std::unexpected(fail(failure("close", temp_, errno)));
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    // Kept at once, since building the message may change errno.
    const int error = errno;
    return std::unexpected(fail(IoError(
        fmt::format("cannot move {} to {}: {}", temp_.string(), target_.string(), os_error(error)), os_error(error))));
  }
  return {};
}

}  // namespace folv::io
