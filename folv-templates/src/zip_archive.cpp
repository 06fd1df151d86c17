#include "zip_archive.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <zip.h>

#include <folv/pdf/regular_file.hpp>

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

struct FileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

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

void Reader::Close::operator()(::zip* archive) const { zip_discard(archive); }

std::expected<Reader, TemplateError> Reader::open(const std::filesystem::path& path) {
  auto opened = pdf::open_regular_file(path);
  if (!opened) {
    // A folder opens but holds no archive, as reading its central directory would find.
    if (opened.error().directory) return std::unexpected(TemplateError::zip(opened.error().message()));
    return std::unexpected(TemplateError::io(opened.error().message()));
  }
  // The descriptor was opened without blocking; reads of a regular file never block.
  const int fd = opened->fd.release();
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    const int e = errno;
    ::close(fd);
    return std::unexpected(TemplateError::io(std::system_category().message(e)));
  }
  ErrorText error;
  zip_source_t* source = zip_source_filep_create(file, 0, -1, &error.error);
  if (!source) {
    std::fclose(file);
    return std::unexpected(TemplateError::zip(error.text()));
  }
  ::zip* archive = zip_open_from_source(source, ZIP_RDONLY, &error.error);
  if (!archive) {
    zip_source_free(source);
    return std::unexpected(TemplateError::zip(error.text()));
  }
  return Reader(archive);
}

std::optional<std::uint64_t> Reader::find(std::string_view name) const {
  const zip_int64_t index = zip_name_locate(archive_.get(), std::string(name).c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::nullopt;
  return static_cast<std::uint64_t>(index);
}

std::expected<std::uint64_t, TemplateError> Reader::declared_size(std::uint64_t index) const {
  zip_stat_t stat;
  if (zip_stat_index(archive_.get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
    return std::unexpected(archive_error(archive_.get()));
  return stat.size;
}

std::expected<std::string, TemplateError> Reader::read(std::uint64_t index) const {
  auto size = declared_size(index);
  if (!size) return std::unexpected(std::move(size.error()));
  std::unique_ptr<zip_file_t, FileClose> file(zip_fopen_index(archive_.get(), index, 0));
  if (!file) return std::unexpected(archive_error(archive_.get()));

  // The buffer grows with the data that arrives, not with what the header claims.
  constexpr std::uint64_t chunk = 1 << 20;
  std::string bytes;
  while (bytes.size() < *size) {
    const std::size_t at = bytes.size();
    bytes.resize(at + static_cast<std::size_t>(std::min(chunk, *size - at)));
    const zip_int64_t got = zip_fread(file.get(), bytes.data() + at, bytes.size() - at);
    if (got < 0) return std::unexpected(TemplateError::io(zip_file_strerror(file.get())));
    bytes.resize(at + static_cast<std::size_t>(got));
    if (got == 0) return std::unexpected(TemplateError::io("entry is shorter than its declared size"));
  }
  // One read past the end checks the CRC-32 and that nothing follows.
  char extra;
  const zip_int64_t more = zip_fread(file.get(), &extra, 1);
  if (more < 0) return std::unexpected(TemplateError::io(zip_file_strerror(file.get())));
  if (more > 0) return std::unexpected(TemplateError::io("entry is longer than its declared size"));
  return bytes;
}

}  // namespace folv::templates::zip_archive
