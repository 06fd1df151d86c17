#include "zip_archive.hpp"

#include <cstdint>

#include <zip.h>

namespace folv::templates::zip_archive {
namespace {

// The lowest date a ZIP entry can carry: 1980-01-01 00:00:00 in MS-DOS form.
constexpr std::uint16_t dos_time = 0;
constexpr std::uint16_t dos_date = (0 << 9) | (1 << 5) | 1;
// A regular file readable by everyone, writable by its owner.
constexpr std::uint32_t unix_mode = 0100644;

struct ErrorText {
  zip_error_t error;
  ErrorText() { zip_error_init(&error); }
  ~ErrorText() { zip_error_fini(&error); }
  std::string text() { return zip_error_strerror(&error); }
};

struct SourceFree {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using Source = std::unique_ptr<zip_source_t, SourceFree>;

TemplateError archive_error(::zip* archive) { return TemplateError::zip(zip_strerror(archive)); }

// The bytes a buffer source holds after its archive was written.
std::expected<std::string, TemplateError> source_bytes(zip_source_t* source) {
  zip_stat_t stat;
  if (zip_source_stat(source, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) || zip_source_open(source) != 0)
    return std::unexpected(TemplateError::zip(zip_error_strerror(zip_source_error(source))));
  std::string bytes(stat.size, '\0');
  const zip_int64_t got = zip_source_read(source, bytes.data(), bytes.size());
  zip_source_close(source);
  if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size)
    return std::unexpected(TemplateError::zip(zip_error_strerror(zip_source_error(source))));
  return bytes;
}

}  // namespace

std::expected<std::string, TemplateError> build(const std::vector<Entry>& entries) {
  ErrorText error;
  Source buffer(zip_source_buffer_create(nullptr, 0, 0, &error.error));
  if (!buffer) return std::unexpected(TemplateError::zip(error.text()));
  ::zip* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error.error);
  if (!archive) return std::unexpected(TemplateError::zip(error.text()));
  // The archive takes the buffer over; keep it alive to read the result back.
  zip_source_keep(buffer.get());

  auto fail = [&](TemplateError e) {
    zip_discard(archive);
    return std::unexpected(std::move(e));
  };
  for (const Entry& entry : entries) {
    zip_source_t* data = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    if (!data) return fail(archive_error(archive));
    const zip_int64_t index = zip_file_add(archive, std::string(entry.name).c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(data);
      return fail(archive_error(archive));
    }
    const auto at = static_cast<zip_uint64_t>(index);
    const bool deflate = entry.method == Method::Deflate;
    if (zip_set_file_compression(archive, at, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, deflate ? 6 : 0) != 0 ||
        zip_file_set_dostime(archive, at, dos_time, dos_date, 0) != 0 ||
        zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, unix_mode << 16) != 0)
      return fail(archive_error(archive));
  }
  if (zip_close(archive) != 0) return fail(archive_error(archive));
  return source_bytes(buffer.get());
}

}  // namespace folv::templates::zip_archive
