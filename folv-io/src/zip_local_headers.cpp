#include "zip_local_headers.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "folv/core/text.hpp"

namespace folv::io {
namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50, kCentralHeader = 0x02014b50, kEndRecord = 0x06054b50,
                        kEndRecord64 = 0x06064b50, kEndLocator64 = 0x07064b50;
constexpr std::size_t kLocalBytes = 30, kCentralBytes = 46, kEndBytes = 22, kLocatorBytes = 20, kEnd64Bytes = 56;
constexpr std::size_t kMaxComment = 0xFFFF;

std::uint16_t u16(std::string_view s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}
std::uint32_t u32(std::string_view s, std::size_t at) { return u16(s, at) | std::uint32_t{u16(s, at + 2)} << 16; }
std::uint64_t u64(std::string_view s, std::size_t at) { return u32(s, at) | std::uint64_t{u32(s, at + 4)} << 32; }

// `n` bytes at `at`, or none when the file does not hold them all.
std::optional<std::string> bytes_at(int fd, std::uint64_t at, std::uint64_t n, std::uint64_t file_size) {
  if (at > file_size || n > file_size - at) return std::nullopt;
  std::string out(static_cast<std::size_t>(n), '\0');
  for (std::size_t done = 0; done < out.size();) {
    const ssize_t got = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(at + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    done += static_cast<std::size_t>(got);
  }
  return out;
}

struct Directory {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t count = 0;
};

// The central directory that the end record at `at` of `tail` names, through the ZIP64
// end record when its fields are saturated.
std::optional<Directory> directory_named(int fd, std::uint64_t file_size, std::string_view tail, std::size_t at) {
  Directory d{.offset = u32(tail, at + 16), .size = u32(tail, at + 12), .count = u16(tail, at + 10)};
  if (d.offset != 0xFFFFFFFF && d.size != 0xFFFFFFFF && d.count != 0xFFFF) return d;
  if (at < kLocatorBytes || u32(tail, at - kLocatorBytes) != kEndLocator64) return d;
  auto end64 = bytes_at(fd, u64(tail, at - kLocatorBytes + 8), kEnd64Bytes, file_size);
  if (!end64 || u32(*end64, 0) != kEndRecord64) return std::nullopt;
  return Directory{.offset = u64(*end64, 48), .size = u64(*end64, 40), .count = u64(*end64, 32)};
}

// The local header offset of each entry of `d`, when its entries are those of `names`.
// The directory is read a record at a time, so that a size it only claims costs nothing.
std::optional<std::vector<std::uint64_t>> local_offsets(int fd, std::uint64_t file_size, const Directory& d,
                                                        const std::vector<std::string>& names) {
  if (d.count != names.size() || d.offset > file_size || d.size > file_size - d.offset) return std::nullopt;
  std::vector<std::uint64_t> offsets;
  offsets.reserve(names.size());
  const std::uint64_t end = d.offset + d.size;
  std::uint64_t at = d.offset;
  for (const std::string& name : names) {
    auto header = end - at >= kCentralBytes ? bytes_at(fd, at, kCentralBytes, file_size) : std::nullopt;
    if (!header || u32(*header, 0) != kCentralHeader) return std::nullopt;
    const std::size_t name_length = u16(*header, 28), extra_length = u16(*header, 30);
    const std::uint64_t record = kCentralBytes + name_length + extra_length + u16(*header, 32);
    if (end - at < record) return std::nullopt;
    auto rest = bytes_at(fd, at + kCentralBytes, name_length + extra_length, file_size);
    if (!rest || std::string_view(*rest).substr(0, name_length) != name) return std::nullopt;
    std::uint64_t offset = u32(*header, 42);
    if (offset == 0xFFFFFFFF) {
      // The ZIP64 field holds the saturated sizes first, then the offset.
      const std::string_view extra = std::string_view(*rest).substr(name_length);
      const std::size_t skip = (u32(*header, 24) == 0xFFFFFFFF ? 8 : 0) + (u32(*header, 20) == 0xFFFFFFFF ? 8 : 0);
      for (std::size_t e = 0; e + 4 <= extra.size(); e += 4 + u16(extra, e + 2)) {
        if (u16(extra, e) != 0x0001) continue;
        if (u16(extra, e + 2) < skip + 8 || extra.size() < e + 4 + skip + 8) return std::nullopt;
        offset = u64(extra, e + 4 + skip);
        break;
      }
    }
    offsets.push_back(offset);
    at += record;
  }
  return offsets;
}

}  // namespace

std::string quoted_name(std::string_view name) { return core::text::excerpt(core::text::quoted(name)); }

std::expected<void, std::string> check_local_headers(int fd, std::uint64_t file_size,
                                                     const std::vector<std::string>& names) {
  // The end record nearest the end of the file whose directory holds the entries the
  // library read: a comment may hold the signature too.
  const std::uint64_t tail_bytes = std::min<std::uint64_t>(file_size, kLocatorBytes + kEndBytes + kMaxComment);
  auto tail = bytes_at(fd, file_size - tail_bytes, tail_bytes, file_size);
  if (!tail) return std::unexpected(std::string("its end record cannot be read"));
  const std::uint64_t tail_start = file_size - tail_bytes;
  std::optional<std::vector<std::uint64_t>> offsets;
  std::size_t end_record = 0;
  const std::string_view signature("PK\x05\x06", 4);
  for (std::size_t at = tail->size() >= kEndBytes ? tail->rfind(signature, tail->size() - kEndBytes)
                                                  : std::string::npos;
       at != std::string::npos && !offsets; at = at == 0 ? std::string::npos : tail->rfind(signature, at - 1)) {
    if (auto directory = directory_named(fd, file_size, *tail, at))
      offsets = local_offsets(fd, file_size, *directory, names);
    end_record = at;
  }
  if (!offsets) return std::unexpected(std::string("its central directory does not read"));
  // Two archives one after the other read as the first here and as the second where a
  // reader takes the last end record: the end record read (with its comment) must end the
  // file. (The library finds no archive behind other bytes.)
  const std::uint64_t record_end = tail_start + end_record + kEndBytes + u16(*tail, end_record + 20);
  if (record_end != file_size) {
    return std::unexpected(
        fmt::format("the file goes on past the end record of its central directory at offset {} "
                    "({} more bytes)",
                    tail_start + end_record, file_size - std::min(record_end, file_size)));
  }

  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const std::uint64_t at = (*offsets)[i];
    auto header = bytes_at(fd, at, kLocalBytes, file_size);
    if (!header || u32(*header, 0) != kLocalHeader) {
      return std::unexpected(fmt::format("entry {} has no local header at offset {}", quoted_name(name), at));
    }
    auto local_name = bytes_at(fd, at + kLocalBytes, u16(*header, 26), file_size);
    if (!local_name) {
      return std::unexpected(
          fmt::format("the local header of entry {} runs past the end of the file", quoted_name(name)));
    }
    if (*local_name != name) {
      return std::unexpected(
          fmt::format("entry {} is named {} in its local header", quoted_name(name), quoted_name(*local_name)));
    }
  }
  return {};
}

}  // namespace folv::io
