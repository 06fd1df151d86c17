// The one ZIP writer of every archive the program writes (projects, templates), over
// libzip: entries are written straight into an atomically replaced file or into memory,
// each from a buffer the caller keeps alive until `finish`, so no entry is copied on its
// way into the archive. Each entry is dated 1980-01-01 00:00:00 with mode 100644; no
// directory entries, comment, encryption or ZIP64 extensions.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "folv/io/atomic_file.hpp"
#include "folv/io/zip_reader.hpp"

struct zip;

namespace folv::io {

class ZipWriter {
 public:
  enum class Method { Stored, Deflate };

  // An empty archive on `file`, which must outlive the writer. Failures are Zip.
  static std::expected<ZipWriter, ZipError> begin(AtomicFile& file);
  // An empty archive whose bytes `finish` leaves in `out`, which must outlive the writer.
  static std::expected<ZipWriter, ZipError> begin(std::string& out);

  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) = delete;
  ~ZipWriter();

  // An entry dated 1980-01-01 00:00:00 with mode 100644, Deflate at level 6 or Stored.
  // `bytes` is read when the archive is finished. Failures are Zip.
  std::expected<void, ZipError> add(std::string_view name, std::string_view bytes, Method method);

  // Writes every entry and the central directory into the file. A failure to write the
  // file is Io with the system's text; any other failure is Zip.
  std::expected<void, ZipError> finish();

 private:
  struct Sink;
  static std::expected<ZipWriter, ZipError> begin(std::unique_ptr<Sink> sink);
  ZipWriter(std::unique_ptr<Sink> sink, ::zip* archive);

  std::unique_ptr<Sink> sink_;
  ::zip* archive_;
};

}  // namespace folv::io
