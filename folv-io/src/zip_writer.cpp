/*
 * Writes a new ZIP archive through libzip into an AtomicFile or a string. begin() wraps the target
 * in a Sink, whose callback answers libzip's source commands, and opens an empty archive over it.
 * add() only registers entries; finish() closes the archive, and that is when libzip reads the
 * entries' bytes, compresses them and sends the result through the Sink. A writer destroyed
 * without a successful finish() discards the archive.
 */
#include "folv/io/zip_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <variant>

#include <zip.h>

namespace folv::io {
namespace {

// The lowest date a ZIP entry can carry: 1980-01-01 00:00:00 in MS-DOS form.
constexpr std::uint16_t kDosTime = 0;
// Year since 1980 from bit 9, month from bit 5, day below: 0, 1 and 1 give 33. A fixed date keeps
// the clock out of the output.
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
// A regular file readable by everyone, writable by its owner.
constexpr std::uint32_t kUnixMode = 0100644;
constexpr int kDeflateLevel = 6;

ZipError zip_failure(std::string text) { return {.kind = ZipError::Kind::Zip, .text = std::move(text)}; }

}  // namespace

// The file or the bytes as libzip sees them: a new, seekable output. Nothing is ever read
// from it.
struct ZipWriter::Sink {
  // Neither target is owned: the file or string must outlive the writer.
  std::variant<AtomicFile*, std::string*> target;
  // position is where the next write lands, end the furthest byte written. Seeking back to 14 in
  // 100 bytes and writing 12 leaves position at 26 and end at 100.
  std::uint64_t position = 0;
  std::uint64_t end = 0;
  zip_error_t error;
  std::optional<std::string> write_failure;  // the system's text of the first failed write

  explicit Sink(std::variant<AtomicFile*, std::string*> t) : target(t) { zip_error_init(&error); }
  ~Sink() { zip_error_fini(&error); }

  // The system's text when the bytes cannot be written at `position`.
  std::optional<std::string> write(std::string_view bytes) {
    if (auto* file = std::get_if<AtomicFile*>(&target)) {
      auto written = (*file)->write_at(position, bytes);
      if (!written) return written.error().cause();
      return std::nullopt;
    }
    std::string& out = *std::get<std::string*>(target);
    // Growing first keeps replace() within the string even when position lies past its end; the
    // gap is filled with zero bytes. With 10 bytes held, 5 bytes at position 8 grow it to 13.
    if (out.size() < position + bytes.size()) out.resize(position + bytes.size());
    out.replace(position, bytes.size(), bytes);
    return std::nullopt;
  }

  // The -1 tells libzip that the command failed; it then fetches the stored code with
  // ZIP_SOURCE_ERROR.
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
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                                              ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
                                              ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
      case ZIP_SOURCE_STAT:
        // No archive exists yet (libzip's own "file not found"): it starts an empty one.
        return fail(ZIP_ER_READ, ENOENT);
      case ZIP_SOURCE_ERROR: return zip_error_to_data(&error, data, length);
      // Nothing to do for these four: the ZipWriter owns the Sink, and written bytes have already
      // gone to the target.
      case ZIP_SOURCE_FREE:
      case ZIP_SOURCE_COMMIT_WRITE:
      case ZIP_SOURCE_ROLLBACK_WRITE:
      case ZIP_SOURCE_REMOVE: return 0;
      case ZIP_SOURCE_BEGIN_WRITE: position = end = 0; return 0;
      case ZIP_SOURCE_WRITE: {
        if (auto failed = write(std::string_view(static_cast<const char*>(data), length))) {
          // Kept apart because the libzip error set below carries no system code; finish() reports
          // this text instead.
          if (!write_failure) write_failure = std::move(failed);
          return fail(ZIP_ER_WRITE);
        }
        position += length;
        end = std::max(end, position);
        return static_cast<zip_int64_t>(length);
      }
      case ZIP_SOURCE_SEEK_WRITE: {
        // data holds an offset and its origin (start, current position or end). An invalid one
        // sets error and gives a negative result.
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

// The Sink stays at its heap address, so the pointer libzip holds for the callback survives the
// move. Nulling the other's archive_ prevents a second discard.
ZipWriter::ZipWriter(ZipWriter&& other) noexcept
    : sink_(std::move(other.sink_)), archive_(std::exchange(other.archive_, nullptr)) {}

// Runs before sink_ is destroyed, as libzip may still call the Sink while discarding.
ZipWriter::~ZipWriter() {
  if (archive_) zip_discard(archive_);
}

std::expected<ZipWriter, ZipError> ZipWriter::begin(AtomicFile& file) { return begin(std::make_unique<Sink>(&file)); }

std::expected<ZipWriter, ZipError> ZipWriter::begin(std::string& out) {
  out.clear();
  return begin(std::make_unique<Sink>(&out));
}

std::expected<ZipWriter, ZipError> ZipWriter::begin(std::unique_ptr<Sink> sink) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(&Sink::callback, sink.get(), &error);
  ::zip* archive = source ? zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
  if (!archive) {
    // A failed open leaves the source with the caller. It is freed while sink is still alive,
    // since freeing calls back into it.
    if (source) zip_source_free(source);
    ZipError failure = zip_failure(zip_error_strerror(&error));
    zip_error_fini(&error);
    return std::unexpected(std::move(failure));
  }
  zip_error_fini(&error);
  return ZipWriter(std::move(sink), archive);
}

std::expected<void, ZipError> ZipWriter::add(std::string_view name, std::string_view bytes, Method method) {
  auto failed = [&] { return std::unexpected(zip_failure(zip_strerror(archive_))); };
  // The 0 means libzip neither copies nor frees the buffer: bytes must stay valid and unchanged
  // until finish() returns.
  zip_source_t* data = zip_source_buffer(archive_, bytes.data(), bytes.size(), 0);
  if (!data) return failed();
  const zip_int64_t index = zip_file_add(archive_, std::string(name).c_str(), data, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // zip_file_add takes over the source only when it succeeds.
    zip_source_free(data);
    return failed();
  }
  const auto at = static_cast<zip_uint64_t>(index);
  const bool deflate = method == Method::Deflate;
  // The Unix mode belongs in the upper 16 bits of the external attributes, hence the shift.
  if (zip_set_file_compression(archive_, at, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, deflate ? kDeflateLevel : 0) !=
          0 ||
      zip_file_set_dostime(archive_, at, kDosTime, kDosDate, 0) != 0 ||
      zip_file_set_external_attributes(archive_, at, 0, ZIP_OPSYS_UNIX, kUnixMode << 16) != 0)
    return failed();
  return {};
}

// On failure archive_ stays set, because zip_close frees the archive only on success; the
// destructor then discards it.
std::expected<void, ZipError> ZipWriter::finish() {
  if (zip_close(archive_) != 0) {
    if (sink_->write_failure)
      return std::unexpected(ZipError{.kind = ZipError::Kind::Io, .text = *sink_->write_failure});
    return std::unexpected(zip_failure(zip_strerror(archive_)));
  }
  archive_ = nullptr;
  return {};
}

}  // namespace folv::io
