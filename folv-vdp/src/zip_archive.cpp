#include "zip_archive.hpp"

#include <fmt/format.h>

namespace folv::vdp {

std::expected<ZipArchive, std::string> ZipArchive::open(const std::string& path) {
  auto reader = pdf::ZipReader::open(path);
  if (!reader) return std::unexpected(fmt::format("cannot open {}: {}", path, reader.error().text));
  return ZipArchive(std::move(*reader));
}

bool ZipArchive::contains(std::string_view name) const {
  const auto index = reader_.locate(name);
  return index && *index;
}

std::expected<void, std::string> ZipArchive::read(std::string_view name,
                                                  const std::function<bool(std::string_view)>& sink) const {
  const auto index = reader_.locate(name);
  if (!index) return std::unexpected(fmt::format("cannot read entry {}: {}", name, index.error().text));
  if (!*index) return std::unexpected(fmt::format("the archive has no entry {}", name));
  auto read = reader_.read(**index, kMaxEntryBytes, sink);
  if (read) return {};
  if (read.error().kind == pdf::ZipError::Kind::TooLarge)
    return std::unexpected(fmt::format("entry {} is larger than {} MiB", name, kMaxEntryBytes >> 20));
  return std::unexpected(fmt::format("cannot read entry {}: {}", name, read.error().text));
}

}  // namespace folv::vdp
