// Stream data set aside in an unnamed temporary file between being made and being
// written, so that data made long before its object is written (converted images) is not
// held in memory meanwhile.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "folv/pdf/error.hpp"
#include "folv/io/scoped_fd.hpp"
#include "folv/pdf/serializer.hpp"

namespace folv::pdf {

class Spool {
 public:
  // An unnamed file in `folder`, which the system removes once the last holder of the
  // spool has closed it, whatever way the process ends.
  static std::expected<std::shared_ptr<Spool>, PdfError> create(const std::filesystem::path& folder);

  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Appends at the end; the bytes' offset. Pieces of one stream are appended by one
  // thread, so that they lie together.
  std::expected<std::uint64_t, PdfError> append(std::string_view bytes);
  std::uint64_t size() const;

  // Hands `count` bytes from `offset` to `sink`, in pieces of at most kPiece bytes.
  std::expected<void, PdfError> copy(std::uint64_t offset, std::uint64_t count, const ByteSink& sink) const;

  static constexpr std::size_t kPiece = std::size_t{1} << 20;

 private:
  explicit Spool(io::ScopedFd fd) : fd_(std::move(fd)) {}

  io::ScopedFd fd_;
  mutable std::mutex mutex_;
  std::uint64_t size_ = 0;
};

}  // namespace folv::pdf
