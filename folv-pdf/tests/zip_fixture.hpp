// Hand-made ZIP archives for the reader's tests: every field of an entry as given, so an
// archive can declare sizes its data does not have, or mark an entry encrypted.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folv::pdf::testing {

// What an entry's local header says where it differs from the central directory.
struct LocalHeader {
  std::optional<std::uint16_t> time;
  std::optional<std::uint32_t> crc, compressed, size;
  std::optional<std::string> name;
};

struct RawEntry {
  std::string name;
  std::string data;  // as stored in the archive: deflated when method is 8
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint32_t size = 0;  // the declared uncompressed size
  std::uint16_t flags = 0;  // with bit 3, a data descriptor follows the data
  LocalHeader local = {};
  bool zip64_offset = false;  // the central directory gives its offset in a ZIP64 field
};

inline std::uint32_t crc_of(std::string_view bytes) {
  return static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Raw deflate data (no zlib header) of `bytes`.
inline std::string deflated(std::string_view bytes) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A stored entry that declares what it holds.
inline RawEntry stored(std::string name, std::string bytes) {
  const auto size = static_cast<std::uint32_t>(bytes.size());
  const auto crc = crc_of(bytes);
  return RawEntry{std::move(name), std::move(bytes), 0, crc, size, 0};
}

inline std::string zip_of(const std::vector<RawEntry>& entries) {
  std::string out;
  auto u16 = [](std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>(v >> 8);
  };
  auto u32 = [&](std::string& s, std::uint32_t v) {
    u16(s, static_cast<std::uint16_t>(v & 0xffff));
    u16(s, static_cast<std::uint16_t>(v >> 16));
  };
  std::string directory;
  for (const RawEntry& e : entries) {
    const auto offset = static_cast<std::uint32_t>(out.size());
    const auto compressed = static_cast<std::uint32_t>(e.data.size());
    auto common = [&](std::string& s, const LocalHeader& as, std::uint16_t extra = 0) {
      const std::string& name = as.name.value_or(e.name);
      u16(s, 20);
      u16(s, e.flags);
      u16(s, e.method);
      u16(s, as.time.value_or(0));
      u16(s, 0x0021);  // date 1980-01-01
      u32(s, as.crc.value_or(e.crc));
      u32(s, as.compressed.value_or(compressed));
      u32(s, as.size.value_or(e.size));
      u16(s, static_cast<std::uint16_t>(name.size()));
      u16(s, extra);
    };
    u32(out, 0x04034b50);
    common(out, e.local);
    out += e.local.name.value_or(e.name);
    out += e.data;
    if (e.flags & 8) {
      u32(out, 0x08074b50);
      u32(out, e.crc);
      u32(out, compressed);
      u32(out, e.size);
    }
    u32(directory, 0x02014b50);
    u16(directory, (3 << 8) | 20);
    common(directory, {}, e.zip64_offset ? 12 : 0);
    u16(directory, 0);  // comment
    u16(directory, 0);  // disk
    u16(directory, 0);  // internal attributes
    u32(directory, 0100644u << 16);
    u32(directory, e.zip64_offset ? 0xFFFFFFFF : offset);
    directory += e.name;
    if (e.zip64_offset) {
      u16(directory, 0x0001);
      u16(directory, 8);
      u32(directory, offset);
      u32(directory, 0);
    }
  }
  const auto at = static_cast<std::uint32_t>(out.size());
  out += directory;
  u32(out, 0x06054b50);
  u16(out, 0);
  u16(out, 0);
  u16(out, static_cast<std::uint16_t>(entries.size()));
  u16(out, static_cast<std::uint16_t>(entries.size()));
  u32(out, static_cast<std::uint32_t>(directory.size()));
  u32(out, at);
  u16(out, 0);
  return out;
}

// What the central directory of an archive says of each entry, in its order.
struct DirectoryRecord {
  std::string name;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t external = 0;
  std::uint16_t extra_length = 0;
};

inline std::vector<DirectoryRecord> central_directory(std::string_view zip) {
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(zip[at]) | static_cast<unsigned char>(zip[at + 1])
                                                                                << 8);
  };
  auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at) | std::uint32_t{u16(at + 2)} << 16); };
  const std::size_t end = zip.rfind(std::string_view("PK\x05\x06", 4));
  std::size_t at = u32(end + 16);
  std::vector<DirectoryRecord> records;
  for (std::uint16_t i = 0; i < u16(end + 10); ++i) {
    const std::uint16_t name_length = u16(at + 28);
    const std::uint16_t extra = u16(at + 30);
    records.push_back(DirectoryRecord{.name = std::string(zip.substr(at + 46, name_length)),
                                      .method = u16(at + 10),
                                      .flags = u16(at + 8),
                                      .dos_time = u16(at + 12),
                                      .dos_date = u16(at + 14),
                                      .external = u32(at + 38),
                                      .extra_length = extra});
    at += 46 + name_length + extra + u16(at + 32);
  }
  return records;
}

}  // namespace folv::pdf::testing
