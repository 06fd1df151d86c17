// The one ZIP reader of every archive the program reads (projects, templates,
// workbooks), over libzip: the file is opened only when it is a regular file, every
// entry's local header is checked when the archive opens (inside the file, with its
// signature, and naming the entry as the central directory does), and an entry is read
// against its CRC-32, never past its declared size, and refused before any reading when
// it declares more than the caller's bound. An archive that readers read in different
// ways is refused: two entries of one name, two names that differ only in letter case or
// folder separator, other bytes after it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct zip;

namespace folv::io {

struct ZipError {
  enum class Kind {
    Io,        // the file cannot be opened, or an entry's data cannot be read back
    Zip,       // no readable archive, or an entry that cannot be opened (libzip's text)
    TooLarge,  // the entry declares more than the bound: `size` and `max`
  };
  Kind kind;
  std::string text;
  std::uint64_t size = 0;
  std::uint64_t max = 0;
};

class ZipReader {
 public:
  // What the central directory declares of an entry.
  struct Stat {
    std::uint64_t size = 0;
    std::uint64_t compressed_size = 0;
    bool stored = false;
  };
  // Takes the entry's data in order, a chunk at a time; false stops the reading early,
  // which is no failure.
  using Sink = std::function<bool(std::string_view)>;

  // A file that cannot be opened, or is no regular file, is Io; a folder, or a file
  // whose central directory or local headers do not read, is Zip, in the words of
  // archive readers ("invalid Zip archive: Could not find EOCD").
  static std::expected<ZipReader, ZipError> open(const std::filesystem::path& path);

  std::uint64_t count() const;

  // The name of the entry at `index`, after opening the entry: an encrypted entry fails
  // with Zip.
  std::expected<std::string, ZipError> open_name(std::uint64_t index) const;

  // The name of the entry at `index` as the central directory holds it, without opening
  // the entry; none past the last entry.
  std::optional<std::string> name(std::uint64_t index) const;

  // The position of the entry named exactly `name`; none when no entry has that name,
  // Zip for any other failure.
  std::expected<std::optional<std::uint64_t>, ZipError> locate(std::string_view name) const;

  std::expected<Stat, ZipError> stat(std::uint64_t index) const;

  // Streams the entry into `sink`: TooLarge when it declares more than `max` bytes; Zip
  // when it cannot be opened; Io when its data fails its CRC-32 or cannot be read, ends
  // before its declared size, or goes on past it (found at its first byte too many).
  std::expected<void, ZipError> read(std::uint64_t index, std::uint64_t max, const Sink& sink) const;

  // The whole entry, read as `read` does; the buffer grows with the data that arrives,
  // not with what the header claims.
  std::expected<std::string, ZipError> read_whole(std::uint64_t index, std::uint64_t max) const;

 private:
  struct Discard {
    void operator()(::zip* archive) const;
  };
  explicit ZipReader(::zip* archive) : archive_(archive) {}
  std::unique_ptr<::zip, Discard> archive_;
  std::map<std::string, std::uint64_t, std::less<>> by_name_;
};

}  // namespace folv::io
