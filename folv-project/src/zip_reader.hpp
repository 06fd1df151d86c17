// The ZIP reader of the project archive, over libzip: the listing, lookups that tell an
// absent name from other failures, and entries read against their CRC-32 and never past
// their declared size.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "folv/project/error.hpp"

struct zip;

namespace folv::project {

class ZipReader {
 public:
  // What the central directory declares of an entry.
  struct Stat {
    std::uint64_t size = 0;
    std::uint64_t compressed_size = 0;
    bool stored = false;
  };

  // Opening the file fails with Io; reading its central directory, or finding a local
  // header that is not one or does not match its directory record, with Zip.
  static std::expected<ZipReader, ProjectError> open(const std::filesystem::path& path);

  std::uint64_t count() const;

  // The name of the entry at `index`, after opening the entry: an encrypted entry or
  // one without a sound local header fails with Zip.
  std::expected<std::string, ProjectError> open_name(std::uint64_t index) const;

  // The position of the entry named exactly `name`; none when no entry has that name,
  // Zip for any other failure.
  std::expected<std::optional<std::uint64_t>, ProjectError> locate(std::string_view name) const;

  std::expected<Stat, ProjectError> stat(std::uint64_t index) const;

  // The whole entry, read to its end against its CRC-32 and never past its declared
  // size. Failing to open it is Zip; failing to read it, or finding more or less data
  // than declared, is Io.
  std::expected<std::string, ProjectError> read(std::uint64_t index) const;

 private:
  struct Discard {
    void operator()(::zip* archive) const;
  };
  explicit ZipReader(::zip* archive) : archive_(archive) {}
  std::unique_ptr<::zip, Discard> archive_;
};

}  // namespace folv::project
