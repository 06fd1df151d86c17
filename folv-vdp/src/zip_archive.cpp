#include "zip_archive.hpp"

#include <vector>

#include <fmt/format.h>

namespace folv::vdp {
namespace {

struct CloseFile {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

std::expected<ZipArchive, std::string> ZipArchive::open(const std::string& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!archive) return std::unexpected(fmt::format("cannot open {}: {}", path, zip_error_text(code)));
  return ZipArchive(archive);
}

bool ZipArchive::contains(std::string_view name) const {
  return zip_name_locate(archive_.get(), std::string(name).c_str(), 0) >= 0;
}

std::expected<void, std::string> ZipArchive::read(std::string_view name,
                                                  const std::function<bool(std::string_view)>& sink) const {
  const std::string entry(name);
  const zip_int64_t index = zip_name_locate(archive_.get(), entry.c_str(), 0);
  if (index < 0) return std::unexpected(fmt::format("the archive has no entry {}", entry));
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
      !(stat.valid & ZIP_STAT_SIZE)) {
    return std::unexpected(fmt::format("cannot read entry {}: {}", entry, zip_strerror(archive_.get())));
  }
  if (stat.size > kMaxEntryBytes) {
    return std::unexpected(fmt::format("entry {} is larger than {} MiB", entry, kMaxEntryBytes >> 20));
  }
  std::unique_ptr<zip_file_t, CloseFile> file(zip_fopen_index(archive_.get(), static_cast<zip_uint64_t>(index), 0));
  if (!file) return std::unexpected(fmt::format("cannot read entry {}: {}", entry, zip_strerror(archive_.get())));

  std::vector<char> chunk(64 * 1024);
  for (std::uint64_t left = stat.size; left > 0;) {
    const auto want = static_cast<zip_uint64_t>(std::min<std::uint64_t>(left, chunk.size()));
    const zip_int64_t got = zip_fread(file.get(), chunk.data(), want);
    if (got < 0) {
      return std::unexpected(fmt::format("cannot read entry {}: {}", entry, zip_file_strerror(file.get())));
    }
    if (got == 0) return std::unexpected(fmt::format("entry {} ends before its declared size", entry));
    left -= static_cast<std::uint64_t>(got);
    if (!sink(std::string_view(chunk.data(), static_cast<std::size_t>(got)))) return {};
  }
  // libzip checks the CRC-32 only when a read reaches the end of the entry: one read
  // past its declared size.
  char extra;
  const zip_int64_t more = zip_fread(file.get(), &extra, 1);
  if (more < 0) return std::unexpected(fmt::format("cannot read entry {}: {}", entry, zip_file_strerror(file.get())));
  if (more > 0) return std::unexpected(fmt::format("entry {} is longer than its declared size", entry));
  return {};
}

}  // namespace folv::vdp
