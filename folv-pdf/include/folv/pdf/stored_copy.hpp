// The check of an input's copy in the content cache before an export reads it: the copy
// must still hold the content it was added with, whose SHA-256 the job keeps. A copy
// truncated or replaced behind the program's back is refused, not printed.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace folv::pdf {

// Why a stored copy cannot be used.
struct StoredCopyError {
  enum class Kind : std::uint8_t { Unreadable, Changed };
  Kind kind = Kind::Changed;
  // The system's text of an Unreadable copy.
  std::string reason;

  // The message naming the input by `input_name` (the file it was added from).
  std::string message(std::string_view input_name) const;
};

// The copies found unchanged, by the identity of the file that held the content: a copy
// whose file keeps it (device, inode, size, modification and change times) is not read
// again. One for the process, shared by every export.
class StoredCopies {
 public:
  static StoredCopies& global();

  // Whether the file at `path` holds the content whose SHA-256 is `hash_hex`.
  std::expected<void, StoredCopyError> check(const std::filesystem::path& path, std::string_view hash_hex);

  // Records that the file at `path` holds the content whose SHA-256 is `hash_hex`, as the
  // writer that hashed the content while writing it knows, when the file is still the one
  // it wrote (`written`, taken after its last write: device, inode, size and last write
  // time); the check then need not read it again. Nothing is recorded otherwise.
  void remember(const std::filesystem::path& path, const struct stat& written, std::string_view hash_hex);

 private:
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
    struct timespec changed {};
    std::string hash_hex;

    bool operator==(const Identity& other) const;
  };

  std::mutex mutex_;
  std::map<std::filesystem::path, Identity> unchanged_;
};

}  // namespace folv::pdf
