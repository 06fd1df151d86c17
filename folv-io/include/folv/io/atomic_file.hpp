// Writing a file so that the target is replaced whole or not at all.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "folv/io/error.hpp"

namespace folv::io {

// A new file under a unique temporary name in the target's folder
// (".{name}.{pid}.{counter}.tmp", created exclusively), moved onto the target by
// `commit` after its data is flushed to the disk. A file that is not committed,
// or whose write or commit fails, is removed; later calls then fail. A failed write or
// commit whose temporary file cannot be removed (its folder made read-only meanwhile)
// names that file in its error, and so does `abandon`, which gives up a write that is
// not to be committed; a file only dropped cannot tell.
class AtomicFile {
 public:
  static std::expected<AtomicFile, IoError> create(const std::filesystem::path& target);

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  std::expected<void, IoError> write(std::string_view bytes);
  // Writes at `offset` from the start of the file, for writers that go back to patch
  // what they wrote; the file offset that `write` uses is not moved.
  std::expected<void, IoError> write_at(std::uint64_t offset, std::string_view bytes);
  std::expected<void, IoError> commit();
  // Closes and removes the temporary file of a write given up (a cancelled export); later
  // calls fail. Where the file cannot be removed, the error's text is "the temporary file
  // {path} could not be removed: {reason}". Nothing to do after a commit or a failure.
  std::expected<void, IoError> abandon();

  const std::filesystem::path& temp_path() const { return temp_; }

 private:
  AtomicFile(int fd, std::filesystem::path target, std::filesystem::path temp)
      : fd_(fd), target_(std::move(target)), temp_(std::move(temp)) {}
  void discard();
  // Closes and removes the temporary file after a failure: `error`, naming the file if it stays.
  IoError fail(IoError error);
  IoError discarded() const;

  int fd_ = -1;
  std::filesystem::path target_;
  std::filesystem::path temp_;
};

}  // namespace folv::io
