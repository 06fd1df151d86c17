#include "folv/pdf/spool.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <fmt/format.h>

namespace folv::pdf {

std::expected<std::shared_ptr<Spool>, PdfError> Spool::create(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    return std::unexpected(
        PdfError(fmt::format("cannot make a spool file in {}", folder.string()), std::strerror(error)));
  }
  return std::shared_ptr<Spool>(new Spool(io::ScopedFd(fd)));
}

std::expected<std::uint64_t, PdfError> Spool::append(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  const std::uint64_t offset = size_;
  std::uint64_t at = offset;
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd_.get(), bytes.data(), bytes.size(), static_cast<off_t>(at));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      const int error = errno;
      // What was written of these bytes is dropped: the next append overwrites it.
      return std::unexpected(PdfError("cannot write the spool file", std::strerror(error)));
    }
    at += static_cast<std::uint64_t>(written);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  size_ = at;
  return offset;
}

std::uint64_t Spool::size() const {
  std::lock_guard lock(mutex_);
  return size_;
}

std::expected<void, PdfError> Spool::copy(std::uint64_t offset, std::uint64_t count, const ByteSink& sink) const {
  if (offset > size() || count > size() - offset) {
    return std::unexpected(
        PdfError(fmt::format("spooled bytes {}+{} lie beyond the spool's {}", offset, count, size())));
  }
  std::string piece;
  while (count > 0) {
    piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(count, kPiece)));
    const ssize_t read = ::pread(fd_.get(), piece.data(), piece.size(), static_cast<off_t>(offset));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) {
      const int error = errno;
      return std::unexpected(PdfError("cannot read the spool file", std::strerror(error)));
    }
    if (read == 0) return std::unexpected(PdfError("the spool file ended early"));
    piece.resize(static_cast<std::size_t>(read));
    if (auto handed = sink(piece); !handed) return handed;
    offset += static_cast<std::uint64_t>(read);
    count -= static_cast<std::uint64_t>(read);
  }
  return {};
}

}  // namespace folv::pdf
