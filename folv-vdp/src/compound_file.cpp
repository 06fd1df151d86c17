#include "compound_file.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "folv/pdf/regular_file.hpp"
#include "little_endian.hpp"

namespace folv::vdp {
namespace {

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE, kFreeSector = 0xFFFFFFFF;
constexpr std::size_t kHeaderBytes = 512, kEntryBytes = 128, kHeaderTableSectors = 109;

// The structures a sector can belong to, as messages name them.
enum class Part : std::uint8_t { None, Table, TableIndex, Directory, SmallTable, SmallArea, Workbook };

const char* part_name(Part part) {
  switch (part) {
    case Part::Table: return "allocation table";
    case Part::TableIndex: return "allocation table index";
    case Part::Directory: return "directory";
    case Part::SmallTable: return "small-stream table";
    case Part::SmallArea: return "small-stream area";
    case Part::Workbook: return "workbook stream";
    case Part::None: break;
  }
  return "file";
}

// The sectors of one open file, each claimed by at most one structure, and the allocation
// table that chains them.
class Sectors {
 public:
  Sectors(int fd, std::uint64_t file_size, std::size_t sector_size)
      : fd_(fd), size_(sector_size), owner_(file_size >= sector_size ? file_size / sector_size - 1 : 0, Part::None) {}

  std::size_t size() const { return size_; }

  // Claims sector `s` for `part`: it must lie wholly inside the file and belong to no
  // structure yet, which also ends any chain that comes back on itself.
  std::expected<void, std::string> claim(std::uint32_t s, Part part) {
    if (s >= owner_.size())
      return std::unexpected(fmt::format("the {} names sector {}, past the end of the file", part_name(part), s));
    if (owner_[s] == part) return std::unexpected(fmt::format("the {} comes back to sector {}", part_name(part), s));
    if (owner_[s] != Part::None) {
      return std::unexpected(
          fmt::format("sector {} lies in both the {} and the {}", s, part_name(owner_[s]), part_name(part)));
    }
    owner_[s] = part;
    return {};
  }

  // The bytes of sector `s`, which lies inside the file.
  std::expected<std::string, std::string> bytes(std::uint32_t s) const {
    std::string out(size_, '\0');
    const auto offset = static_cast<off_t>((std::uint64_t{s} + 1) * size_);
    if (::pread(fd_, out.data(), size_, offset) != static_cast<ssize_t>(size_)) {
      return std::unexpected("cannot read it as an XLS file");
    }
    return out;
  }

  std::expected<std::string, std::string> read(std::uint32_t s, Part part) {
    if (auto claimed = claim(s, part); !claimed) return std::unexpected(claimed.error());
    return bytes(s);
  }

  // Appends a sector of the allocation table; entries for sectors past the end of the
  // file name nothing that can be read and are not kept.
  std::expected<void, std::string> add_table_sector(std::uint32_t s) {
    auto bytes = read(s, Part::Table);
    if (!bytes) return std::unexpected(bytes.error());
    for (std::size_t at = 0; at < size_ && table_.size() < owner_.size(); at += 4) table_.push_back(le32(*bytes, at));
    return {};
  }

  // The chain from `first` for `part`, claiming each sector: as many sectors as `bytes`
  // need, then the end of the chain. Without `bytes` (the directory), up to its end.
  std::expected<std::vector<std::uint32_t>, std::string> chain(std::uint32_t first, std::optional<std::uint64_t> bytes,
                                                               Part part) {
    const std::uint64_t needed = bytes ? (*bytes + size_ - 1) / size_ : UINT64_MAX;
    std::vector<std::uint32_t> out;
    for (std::uint32_t s = first; out.size() < needed; s = table_[s]) {
      if (s == kEndOfChain && !bytes) break;
      if (s == kEndOfChain) {
        return std::unexpected(
            fmt::format("the {} ends after {} sectors, short of its {} bytes", part_name(part), out.size(), *bytes));
      }
      if (auto claimed = claim(s, part); !claimed) return std::unexpected(claimed.error());
      if (s >= table_.size()) {
        return std::unexpected(
            fmt::format("sector {} of the {} has no entry in the allocation table", s, part_name(part)));
      }
      out.push_back(s);
    }
    if (bytes && !out.empty() && table_[out.back()] != kEndOfChain) {
      return std::unexpected(fmt::format("the {} runs on past the {} bytes of its size", part_name(part), *bytes));
    }
    return out;
  }

 private:
  int fd_;
  std::size_t size_;
  std::vector<Part> owner_;
  std::vector<std::uint32_t> table_;
};

// The allocation table's sectors, named by the header and then by the chain of index
// sectors (whose last entry names the next one), read into `sectors` in that order. Each
// is claimed as it is named, so a sector named twice ends the walk.
std::expected<void, std::string> read_table(Sectors& sectors, std::string_view header) {
  for (std::size_t i = 0; i < kHeaderTableSectors; ++i) {
    const std::uint32_t s = le32(header, 0x4C + 4 * i);
    if (s == kFreeSector) continue;
    if (auto added = sectors.add_table_sector(s); !added) return std::unexpected(added.error());
  }
  const std::uint32_t index_sectors = le32(header, 0x48);
  std::uint32_t next = le32(header, 0x44);
  for (std::uint32_t block = 0; block < index_sectors; ++block) {
    auto bytes = sectors.read(next, Part::TableIndex);
    if (!bytes) return std::unexpected(bytes.error());
    const std::size_t last = sectors.size() - 4;
    bool ended = false;
    for (std::size_t at = 0; at < last && !ended; at += 4) {
      const std::uint32_t s = le32(*bytes, at);
      ended = s == kEndOfChain;
      if (ended || s == kFreeSector) continue;
      if (auto added = sectors.add_table_sector(s); !added) return std::unexpected(added.error());
    }
    if (ended && block + 1 < index_sectors) {
      return std::unexpected(
          fmt::format("the allocation table index ends after {} of its {} sectors", block + 1, index_sectors));
    }
    next = le32(*bytes, last);
  }
  return {};
}

// A directory entry's name up to its first NUL, as UTF-16 code units.
std::u16string entry_name(std::string_view entry) {
  const std::size_t units = le16(entry, 64) / 2;
  std::u16string name;
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t c = le16(entry, 2 * i);
    if (c == 0) break;
    name.push_back(c);
  }
  return name;
}

struct DirectoryEntry {
  std::uint32_t first = kEndOfChain;
  std::uint32_t size = 0;
};

struct Located {
  DirectoryEntry workbook;
  std::optional<DirectoryEntry> root;  // when named before the workbook
};

// The workbook's entry, looked for in the directory's first sector alone, as the BIFF
// reader looks for it; the root entry gives the small-stream area.
std::expected<Located, std::string> locate_workbook(std::string_view directory) {
  Located found;
  for (std::size_t i = 0; i * kEntryBytes < directory.size(); ++i) {
    const std::string_view entry = directory.substr(i * kEntryBytes, kEntryBytes);
    if (const std::size_t length = le16(entry, 64); length > 64) {
      return std::unexpected(fmt::format("directory entry {} has a name of {} bytes, more than 64", i, length));
    }
    const std::u16string name = entry_name(entry);
    const DirectoryEntry e{le32(entry, 116), le32(entry, 120)};
    if (name == u"Root Entry") found.root = e;
    if (name == u"Workbook" || name == u"Book") {
      found.workbook = e;
      return found;
    }
  }
  return std::unexpected("the file holds no workbook");
}

}  // namespace

bool is_sound_compound_header(std::string_view header) {
  const std::uint16_t major = le16(header, 0x1A), shift = le16(header, 0x1E);
  return header.size() == kHeaderBytes && header.substr(0, 8) == "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" &&
         le16(header, 0x1C) == 0xFFFE && ((major == 3 && shift == 9) || (major == 4 && shift == 12)) &&
         le16(header, 0x20) == 6;
}

std::expected<WorkbookStream, std::string> WorkbookStream::open(const std::string& path) {
  auto file = pdf::open_regular_file(path);
  if (!file) return std::unexpected(file.error().message());
  char raw[kHeaderBytes];
  if (::pread(file->fd.get(), raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) {
    return std::unexpected("cannot read it as an XLS file");
  }
  const std::string_view header(raw, sizeof raw);
  if (!is_sound_compound_header(header)) return std::unexpected("not an XLS file");

  Sectors sectors(file->fd.get(), static_cast<std::uint64_t>(file->info.st_size), std::size_t{1} << le16(header, 0x1E));
  if (auto table = read_table(sectors, header); !table) return std::unexpected(table.error());
  const auto directory = sectors.chain(le32(header, 0x30), std::nullopt, Part::Directory);
  if (!directory) return std::unexpected(directory.error());
  if (directory->empty()) return std::unexpected("the file holds no workbook");
  const auto first = sectors.bytes(directory->front());
  if (!first) return std::unexpected(first.error());
  const auto located = locate_workbook(*first);
  if (!located) return std::unexpected(located.error());

  // Small streams exist only with a small-stream table; the BIFF reader then takes a
  // workbook up to the cutoff, inclusive, from the start of the small-stream area.
  const std::uint32_t small_table_sectors = le32(header, 0x40);
  if (small_table_sectors > 0) {
    const auto table =
        sectors.chain(le32(header, 0x3C), std::uint64_t{small_table_sectors} * sectors.size(), Part::SmallTable);
    if (!table) return std::unexpected(table.error());
  }
  const std::uint32_t cutoff = small_table_sectors > 0 ? le32(header, 0x38) : 0;
  const DirectoryEntry workbook = located->workbook;
  if (workbook.size > cutoff) {
    auto chain = sectors.chain(workbook.first, workbook.size, Part::Workbook);
    if (!chain) return std::unexpected(chain.error());
    return WorkbookStream(std::move(file->fd), sectors.size(), std::move(*chain), workbook.size);
  }
  if (!located->root) return std::unexpected("the small workbook has no small-stream area named before it");
  auto area = sectors.chain(located->root->first, located->root->size, Part::SmallArea);
  if (!area) return std::unexpected(area.error());
  if (workbook.size > located->root->size) {
    return std::unexpected(fmt::format("the workbook's {} bytes run past the {} bytes of the small-stream area",
                                       workbook.size, located->root->size));
  }
  return WorkbookStream(std::move(file->fd), sectors.size(), std::move(*area), workbook.size);
}

std::size_t WorkbookStream::read(char* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n && position_ < size_) {
    const std::size_t index = static_cast<std::size_t>(position_ / sector_size_);
    const std::size_t at = static_cast<std::size_t>(position_ % sector_size_);
    if (index != sector_index_) {
      sector_.resize(sector_size_);
      const auto offset = static_cast<off_t>((std::uint64_t{sectors_[index]} + 1) * sector_size_);
      if (::pread(fd_.get(), sector_.data(), sector_size_, offset) != static_cast<ssize_t>(sector_size_)) return done;
      sector_index_ = index;
    }
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>({n - done, sector_size_ - at, size_ - position_}));
    std::memcpy(out + done, sector_.data() + at, take);
    done += take;
    position_ += take;
  }
  return done;
}

}  // namespace folv::vdp
