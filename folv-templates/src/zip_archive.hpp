// The ZIP layer of the template archive, over libzip: an archive built in memory, and
// an archive file opened for reading. Failures carry libzip's own texts.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folv/templates/error.hpp"

struct zip;

namespace folv::templates::zip_archive {

enum class Method { Stored, Deflate };

struct Entry {
  std::string_view name;
  std::string_view bytes;
  Method method;
};

// The bytes of an archive of these entries, in this order, each dated 1980-01-01 00:00:00,
// without directory entries, comment, encryption or ZIP64 extensions. Failures are Zip.
std::expected<std::string, TemplateError> build(const std::vector<Entry>& entries);

class Reader {
 public:
  // Opening the file fails with Io, reading its central directory with Zip.
  static std::expected<Reader, TemplateError> open(const std::filesystem::path& path);

  // The position of the entry named exactly `name`, or none.
  std::optional<std::uint64_t> find(std::string_view name) const;

  // The entry's declared uncompressed size, or Zip.
  std::expected<std::uint64_t, TemplateError> declared_size(std::uint64_t index) const;

  // The whole entry, read to its end against its CRC-32 and never past its declared
  // size. Failing to open it is Zip; failing to read it, or finding more data than
  // declared, is Io.
  std::expected<std::string, TemplateError> read(std::uint64_t index) const;

 private:
  struct Close {
    void operator()(::zip* archive) const;
  };
  explicit Reader(::zip* archive) : archive_(archive) {}
  std::unique_ptr<::zip, Close> archive_;
};

}  // namespace folv::templates::zip_archive
