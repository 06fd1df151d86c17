#include "folv/io/zip_reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <zip.h>

#include "folv/core/ascii.hpp"
#include "folv/io/regular_file.hpp"
#include "zip_local_headers.hpp"

namespace folv::io {
namespace {

constexpr std::size_t kChunkBytes = 1 << 16;

struct FileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using EntryFile = std::unique_ptr<zip_file_t, FileClose>;

ZipError io_error(std::string text) { return ZipError{.kind = ZipError::Kind::Io, .text = std::move(text)}; }
ZipError zip_error(std::string text) { return ZipError{.kind = ZipError::Kind::Zip, .text = std::move(text)}; }
ZipError archive_error(::zip* archive) { return zip_error(zip_strerror(archive)); }

// An archive that does not open, in the words archive readers use: "invalid Zip
// archive: Could not find EOCD" for a file without an end record, "unsupported Zip
// archive: …", "i/o error: …".
ZipError open_error(zip_error_t* error) {
  const std::string text = zip_error_strerror(error);
  switch (zip_error_code_zip(error)) {
    case ZIP_ER_NOZIP: return zip_error("invalid Zip archive: Could not find EOCD");
    case ZIP_ER_INCONS:
    case ZIP_ER_CRC:
    case ZIP_ER_EOF: return zip_error("invalid Zip archive: " + text);
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP: return zip_error("unsupported Zip archive: " + text);
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
    case ZIP_ER_OPEN: return zip_error("i/o error: " + text);
    default: return zip_error(text);
  }
}

}  // namespace

void ZipReader::Discard::operator()(::zip* archive) const { zip_discard(archive); }

std::expected<ZipReader, ZipError> ZipReader::open(const std::filesystem::path& path) {
  auto opened = open_regular_file(path);
  if (!opened) {
    // A folder opens, but holds no archive, as reading its central directory would find.
    if (opened.error().directory) return std::unexpected(zip_error(std::generic_category().message(EISDIR)));
    return std::unexpected(io_error(opened.error().message()));
  }
  // The descriptor was opened without blocking; reads of a regular file never block.
  const auto file_size = static_cast<std::uint64_t>(opened->info.st_size);
  const int fd = opened->fd.release();
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(io_error(std::system_category().message(error)));
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
  // The library's own consistency check also compares the local headers' times and the
  // sizes a data descriptor follows with, which the common readers accept; ours checks
  // what reading relies on.
  ::zip* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (!archive) {
    if (source) zip_source_free(source);
    else std::fclose(file);
    ZipError failure = open_error(&error);
    zip_error_fini(&error);
    return std::unexpected(std::move(failure));
  }
  zip_error_fini(&error);
  ZipReader reader(archive);
  std::vector<std::string> names;
  for (std::uint64_t i = 0, n = reader.count(); i < n; ++i) {
    auto name = reader.name(i);
    if (!name) return std::unexpected(archive_error(archive));
    names.push_back(std::move(*name));
  }
  // Opening an entry alone never reads its local header's signature or name.
  if (auto checked = check_local_headers(fd, file_size, names); !checked)
    return std::unexpected(zip_error("invalid Zip archive: " + checked.error()));
  // Of two entries of one name some readers take the first, others the last; two names
  // that differ only in letter case or folder separator name one file to a folder that
  // ignores case and to the readers that find parts as workbooks ask. Either archive
  // reads one way here and another there.
  std::map<std::string, std::string_view> folded;
  for (const std::string& name : names) {
    std::string key = core::ascii_lower(name);
    std::ranges::replace(key, '\\', '/');
    auto [held, added] = folded.try_emplace(std::move(key), name);
    if (added) continue;
    if (held->second == name)
      return std::unexpected(
          zip_error(fmt::format("invalid Zip archive: two entries are named {}", quoted_name(name))));
    return std::unexpected(
        zip_error(fmt::format("invalid Zip archive: entries {} and {} differ only in letter case or folder separator",
                              quoted_name(held->second), quoted_name(name))));
  }
  for (std::uint64_t i = 0; i < names.size(); ++i) reader.by_name_.emplace(std::move(names[i]), i);
  return reader;
}

std::uint64_t ZipReader::count() const {
  const zip_int64_t n = zip_get_num_entries(archive_.get(), 0);
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

std::expected<std::string, ZipError> ZipReader::open_name(std::uint64_t index) const {
  const EntryFile file(zip_fopen_index(archive_.get(), index, 0));
  if (!file) return std::unexpected(archive_error(archive_.get()));
  const char* name = zip_get_name(archive_.get(), index, ZIP_FL_ENC_RAW);
  if (!name) return std::unexpected(archive_error(archive_.get()));
  return std::string(name);
}

std::optional<std::string> ZipReader::name(std::uint64_t index) const {
  const char* name = zip_get_name(archive_.get(), index, ZIP_FL_ENC_RAW);
  if (!name) return std::nullopt;
  return std::string(name);
}

std::expected<std::optional<std::uint64_t>, ZipError> ZipReader::locate(std::string_view name) const {
  const auto it = by_name_.find(name);
  if (it == by_name_.end()) return std::nullopt;
  return it->second;
}

std::expected<ZipReader::Stat, ZipError> ZipReader::stat(std::uint64_t index) const {
  zip_stat_t st;
  constexpr auto needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
  if (zip_stat_index(archive_.get(), index, 0, &st) != 0 || (st.valid & needed) != needed)
    return std::unexpected(archive_error(archive_.get()));
  return Stat{.size = st.size, .compressed_size = st.comp_size, .stored = st.comp_method == ZIP_CM_STORE};
}

std::expected<void, ZipError> ZipReader::read(std::uint64_t index, std::uint64_t max, const Sink& sink) const {
  auto declared = stat(index);
  if (!declared) return std::unexpected(std::move(declared.error()));
  const std::uint64_t size = declared->size;
  if (size > max) return std::unexpected(ZipError{.kind = ZipError::Kind::TooLarge, .size = size, .max = max});
  const EntryFile file(zip_fopen_index(archive_.get(), index, 0));
  if (!file) return std::unexpected(archive_error(archive_.get()));

  std::vector<char> chunk(
      static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, std::max<std::uint64_t>(size, 1))));
  for (std::uint64_t left = size; left > 0;) {
    const auto want = static_cast<zip_uint64_t>(std::min<std::uint64_t>(left, chunk.size()));
    const zip_int64_t got = zip_fread(file.get(), chunk.data(), want);
    if (got < 0) return std::unexpected(io_error(zip_file_strerror(file.get())));
    if (got == 0) return std::unexpected(io_error("entry is shorter than its declared size"));
    left -= static_cast<std::uint64_t>(got);
    if (!sink(std::string_view(chunk.data(), static_cast<std::size_t>(got)))) return {};
  }
  // libzip checks the CRC-32 only when a read reaches the end of the entry: one read
  // past its declared size, which also finds data beyond it.
  char extra;
  const zip_int64_t more = zip_fread(file.get(), &extra, 1);
  if (more < 0) return std::unexpected(io_error(zip_file_strerror(file.get())));
  if (more > 0) return std::unexpected(io_error("entry is longer than its declared size"));
  return {};
}

std::expected<std::string, ZipError> ZipReader::read_whole(std::uint64_t index, std::uint64_t max) const {
  std::string bytes;
  auto read_all = read(index, max, [&](std::string_view chunk) {
    bytes.append(chunk);
    return true;
  });
  if (!read_all) return std::unexpected(std::move(read_all.error()));
  return bytes;
}

}  // namespace folv::io
