/*
 * Builds a ZIP archive by presenting a pdf::AtomicFile to libzip as a custom source. begin creates
 * the Sink and opens an empty archive on it, add registers entries with their settings, and finish
 * closes the archive, which makes libzip pull the entry bytes and send them to Sink::run as write
 * and seek commands. Sink keeps the write position and the first system error, which finish
 * reports in preference to libzip's own text. Committing the file is left to the caller.
 */
#include "zip_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include <zip.h>

namespace folv::project {
namespace {

// The lowest date a ZIP entry can carry: 1980-01-01 00:00:00 in MS-DOS form.
constexpr std::uint16_t kDosTime = 0;
// The year counted from 1980 sits above bit 8, the month in bits 5 to 8 and the day in bits 0 to
// 4: 0 + 32 + 1 = 33.
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
// A regular file readable by everyone, writable by its owner.
constexpr std::uint32_t kUnixMode = 0100644;
constexpr int kDeflateLevel = 6;

}  // namespace

// The file as libzip sees it: a new, seekable output. Nothing is ever read from it.
struct ZipWriter::Sink {
  pdf::AtomicFile* file;
  std::uint64_t position = 0;
  // One past the furthest byte written, the base for seeks relative to the end. It stays put when
  // libzip goes back to patch a header.
  std::uint64_t end = 0;
  zip_error_t error;
  std::optional<std::string> write_failure;  // the system's text of the first failed write

  explicit Sink(pdf::AtomicFile& f) : file(&f) { zip_error_init(&error); }
  ~Sink() { zip_error_fini(&error); }

  // Stores the error for libzip to fetch with ZIP_SOURCE_ERROR; -1 is what tells it that the
  // command failed.
  zip_int64_t fail(int code, int system = 0) {
    zip_error_set(&error, code, system);
    return -1;
  }

  static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<Sink*>(self)->run(data, length, command);
  }

  zip_int64_t run(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_SUPPORTS:
        // The list ends at -1. It includes reading commands that run refuses, because libzip opens
        // an archive only on a source that declares itself seekable.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                                              ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
                                              ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
      case ZIP_SOURCE_STAT:
        // No archive exists yet (libzip's own "file not found"): it starts an empty one.
        return fail(ZIP_ER_READ, ENOENT);
      case ZIP_SOURCE_ERROR: return zip_error_to_data(&error, data, length);
      // Nothing is released here: the ZipWriter owns the Sink, and the file belongs to the caller.
      case ZIP_SOURCE_FREE:
      case ZIP_SOURCE_COMMIT_WRITE:
      case ZIP_SOURCE_ROLLBACK_WRITE:
      case ZIP_SOURCE_REMOVE: return 0;
      case ZIP_SOURCE_BEGIN_WRITE: position = end = 0; return 0;
      case ZIP_SOURCE_WRITE: {
        auto written = file->write_at(position, std::string_view(static_cast<const char*>(data), length));
        if (!written) {
          if (!write_failure) write_failure = written.error().cause();
          return fail(ZIP_ER_WRITE);
        }
        // From position and end 100, writing 50 bytes makes both 150. After a seek back to 10,
        // writing 4 bytes gives position 14 and leaves end at 150.
        position += length;
        end = std::max(end, position);
        return static_cast<zip_int64_t>(length);
      }
      case ZIP_SOURCE_SEEK_WRITE: {
        // data carries the offset and its base. A result before 0 or past end gives -1, with the
        // reason already stored in error.
        const zip_int64_t at = zip_source_seek_compute_offset(position, end, data, length, &error);
        if (at < 0) return -1;
        position = static_cast<std::uint64_t>(at);
        return 0;
      }
      case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(position);
      default: return fail(ZIP_ER_OPNOTSUPP);
    }
  }
};

ZipWriter::ZipWriter(std::unique_ptr<Sink> sink, ::zip* archive) : sink_(std::move(sink)), archive_(archive) {}

// libzip holds the Sink's address, which stays valid because only the unique_ptr moves. Clearing
// the other archive_ prevents a second discard.
ZipWriter::ZipWriter(ZipWriter&& other) noexcept
    : sink_(std::move(other.sink_)), archive_(std::exchange(other.archive_, nullptr)) {}

ZipWriter::~ZipWriter() {
  // Runs before sink_ is destroyed, as zip_discard still calls back into the Sink. archive_ is
  // null after a successful finish or a move.
  if (archive_) zip_discard(archive_);
}

std::expected<ZipWriter, ProjectError> ZipWriter::begin(pdf::AtomicFile& file) {
  auto sink = std::make_unique<Sink>(file);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(&Sink::callback, sink.get(), &error);
  ::zip* archive = source ? zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
  if (!archive) {
    // The source still belongs to this function after a failed open, and freeing it calls the
    // Sink, which is alive until return.
    if (source) zip_source_free(source);
    ProjectError failure = ProjectError::zip(zip_error_strerror(&error));
    zip_error_fini(&error);
    return std::unexpected(std::move(failure));
  }
  zip_error_fini(&error);
  return ZipWriter(std::move(sink), archive);
}

std::expected<void, ProjectError> ZipWriter::add(std::string_view name, std::string_view bytes, Method method) {
  auto failed = [&] { return std::unexpected(ProjectError::zip(zip_strerror(archive_))); };
  // The final 0 tells libzip not to free the caller's bytes.
  zip_source_t* data = zip_source_buffer(archive_, bytes.data(), bytes.size(), 0);
  if (!data) return failed();
  const zip_int64_t index = zip_file_add(archive_, std::string(name).c_str(), data, ZIP_FL_ENC_UTF_8);
  // The archive takes over data only on success. A name already present fails here too, since no
  // overwrite flag is passed.
  if (index < 0) {
    zip_source_free(data);
    return failed();
  }
  const auto at = static_cast<zip_uint64_t>(index);
  const bool deflate = method == Method::Deflate;
  // The chain stops at the first setting that fails. The Unix mode belongs in the upper 16 bits of
  // the attributes: 0100644 is 0x81A4, which becomes 0x81A40000.
  if (zip_set_file_compression(archive_, at, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, deflate ? kDeflateLevel : 0) !=
          0 ||
      zip_file_set_dostime(archive_, at, kDosTime, kDosDate, 0) != 0 ||
      zip_file_set_external_attributes(archive_, at, 0, ZIP_OPSYS_UNIX, kUnixMode << 16) != 0)
    return failed();
  return {};
}

std::expected<void, ProjectError> ZipWriter::finish() {
  // A failed zip_close leaves the archive allocated, so archive_ stays set and the destructor
  // discards it. A successful one frees it, so neither add nor finish may be called afterwards.
  if (zip_close(archive_) != 0) {
    if (sink_->write_failure) return std::unexpected(ProjectError::io(*sink_->write_failure));
    return std::unexpected(ProjectError::zip(zip_strerror(archive_)));
  }
  archive_ = nullptr;
  return {};
}

}  // namespace folv::project
