/*
 * Reads a project archive through libzip. ZipReader::open turns a path into a descriptor, then a
 * stdio stream, a libzip source and an archive, each taking over the one before, and the reader
 * owns the final archive. The other methods address entries by index, which locate finds from a
 * name, and read asks stat for the size before it unpacks. Many failures take their text from the
 * archive's last error, so it is fetched before another call can replace it.
 */
#include "zip_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <zip.h>

namespace folv::project {
namespace {

struct FileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using EntryFile = std::unique_ptr<zip_file_t, FileClose>;

ProjectError archive_error(::zip* archive) { return ProjectError::zip(zip_strerror(archive)); }

// Call this before ::close, which may itself change errno.
std::error_code last_os_error() { return {errno, std::system_category()}; }

}  // namespace

// Closes the archive without writing anything back. The unique_ptr skips this call when it is
// null, as in a moved-from reader.
void ZipReader::Discard::operator()(::zip* archive) const { zip_discard(archive); }

std::expected<ZipReader, ProjectError> ZipReader::open(const std::filesystem::path& path) {
  // Not blocking on a FIFO; only a regular file can be an archive.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(ProjectError::io(last_os_error()));
  struct stat st {};
  // Tests the open descriptor rather than the path, so the file checked is the file read. A
  // directory gets its own error; a FIFO or device gets invalid_argument.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const std::error_code error = S_ISDIR(st.st_mode) ? std::make_error_code(std::errc::is_a_directory)
                                                      : std::make_error_code(std::errc::invalid_argument);
    ::close(fd);
    return std::unexpected(ProjectError::io(error));
  }
  // On success the stream owns fd and closes it; on failure fd must still be closed here.
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    const auto error = last_os_error();
    ::close(fd);
    return std::unexpected(ProjectError::io(error));
  }
  zip_error_t error;
  zip_error_init(&error);
  // Start 0 and length -1 cover the whole file. A created source owns the stream and closes it
  // when freed.
  zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
  // The consistency check reads every entry's local header against the central
  // directory, its signature included: opening an entry alone never looks at that.
  ::zip* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  if (!archive) {
    // A failed zip_open_from_source leaves the source with the caller, while a successful one
    // passes it to the archive.
    if (source) zip_source_free(source);
    else std::fclose(file);
    // The text belongs to error, so it is taken before zip_error_fini releases it.
    ProjectError failure = ProjectError::zip(zip_error_strerror(&error));
    zip_error_fini(&error);
    return std::unexpected(std::move(failure));
  }
  zip_error_fini(&error);
  return ZipReader(archive);
}

std::uint64_t ZipReader::count() const {
  const zip_int64_t n = zip_get_num_entries(archive_.get(), 0);
  // Cast directly, -1 would become 18446744073709551615 entries.
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

std::expected<std::string, ProjectError> ZipReader::open_name(std::uint64_t index) const {
  const EntryFile file(zip_fopen_index(archive_.get(), index, 0));
  if (!file) return std::unexpected(archive_error(archive_.get()));
  const char* name = zip_get_name(archive_.get(), index, ZIP_FL_ENC_RAW);
  if (!name) return std::unexpected(archive_error(archive_.get()));
  return std::string(name);
}

std::expected<std::optional<std::uint64_t>, ProjectError> ZipReader::locate(std::string_view name) const {
  // The copy supplies the terminating NUL that a string_view need not have.
  const zip_int64_t index = zip_name_locate(archive_.get(), std::string(name).c_str(), ZIP_FL_ENC_RAW);
  if (index >= 0) return static_cast<std::uint64_t>(index);
  // libzip reports an absent name as an error too; here it becomes a successful result without an
  // index.
  if (zip_error_code_zip(zip_get_error(archive_.get())) == ZIP_ER_NOENT) return std::nullopt;
  return std::unexpected(archive_error(archive_.get()));
}

std::expected<ZipReader::Stat, ProjectError> ZipReader::stat(std::uint64_t index) const {
  zip_stat_t st;
  constexpr auto needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
  // libzip marks in valid which fields it filled in, and the three used below must be among them.
  if (zip_stat_index(archive_.get(), index, 0, &st) != 0 || (st.valid & needed) != needed)
    return std::unexpected(archive_error(archive_.get()));
  return Stat{.size = st.size, .compressed_size = st.comp_size, .stored = st.comp_method == ZIP_CM_STORE};
}

std::expected<std::string, ProjectError> ZipReader::read(std::uint64_t index) const {
  auto declared = stat(index);
  if (!declared) return std::unexpected(std::move(declared.error()));
  const std::uint64_t size = declared->size;
  const EntryFile file(zip_fopen_index(archive_.get(), index, 0));
  if (!file) return std::unexpected(archive_error(archive_.get()));

  // The buffer grows with the data that arrives, not with what the header claims.
  constexpr std::uint64_t chunk = 1 << 20;
  std::string bytes;
  while (bytes.size() < size) {
    const std::size_t at = bytes.size();
    // With full reads, a size of 2,500,000 grows the buffer to 1,048,576, then 2,097,152, then
    // 2,500,000.
    bytes.resize(at + static_cast<std::size_t>(std::min(chunk, size - at)));
    const zip_int64_t got = zip_fread(file.get(), bytes.data() + at, bytes.size() - at);
    if (got < 0) return std::unexpected(ProjectError::io(zip_file_strerror(file.get())));
    // Cuts off what zip_fread did not fill, so the next round continues right after the real data.
    bytes.resize(at + static_cast<std::size_t>(got));
    if (got == 0) return std::unexpected(ProjectError::io("entry is shorter than its declared size"));
  }
  // One read past the end checks the CRC-32 and that nothing follows.
  char extra;
  // An entry of size 0 skips the loop but still gets this read.
  const zip_int64_t more = zip_fread(file.get(), &extra, 1);
  if (more < 0) return std::unexpected(ProjectError::io(zip_file_strerror(file.get())));
  if (more > 0) return std::unexpected(ProjectError::io("entry is longer than its declared size"));
  return bytes;
}

}  // namespace folv::project
