// The ZIP writer of the project archive, over libzip: entries are written straight into
// an atomically replaced file, each from a buffer the caller keeps alive until `finish`,
// so no entry is copied on its way into the archive.
#pragma once

#include <expected>
#include <memory>
#include <string_view>

#include "folv/pdf/atomic_file.hpp"
#include "folv/project/error.hpp"

struct zip;

namespace folv::project {

class ZipWriter {
 public:
  enum class Method { Stored, Deflate };

  // An empty archive on `file`, which must outlive the writer. Failures are Zip.
  static std::expected<ZipWriter, ProjectError> begin(pdf::AtomicFile& file);

  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) = delete;
  ~ZipWriter();

  // An entry dated 1980-01-01 00:00:00 with mode 100644, Deflate at level 6 or Stored.
  // `bytes` is read when the archive is finished. Failures are Zip.
  std::expected<void, ProjectError> add(std::string_view name, std::string_view bytes, Method method);

  // Writes every entry and the central directory into the file. A failure to write the
  // file is Io with the system's text; any other failure is Zip.
  std::expected<void, ProjectError> finish();

 private:
  struct Sink;
  ZipWriter(std::unique_ptr<Sink> sink, ::zip* archive);

  std::unique_ptr<Sink> sink_;
  ::zip* archive_;
};

}  // namespace folv::project
