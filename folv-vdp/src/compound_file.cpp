/*
 * Opens a compound file, checks the structures that describe it and returns the bytes of its
 * streams. open reads the header and calls load, which fills table_ first, then follows it to the
 * directory and lists the root's streams; find looks a name up there and read collects the
 * sectors. claim notes in owner_ which structure holds each sector, so loops and overlaps end in
 * an error instead of an endless walk. The small-stream structures are loaded by the first read
 * below cutoff_, which is why read changes the object.
 */
#include "compound_file.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "folv/io/regular_file.hpp"
#include "little_endian.hpp"

namespace folv::vdp {
namespace {

// The last two share a value: among sectors it marks an unused slot, among directory entries a
// missing sibling or child.
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE, kFreeSector = 0xFFFFFFFF, kNoEntry = 0xFFFFFFFF;
// The header's table slots fill it to its end: 0x4C + 109 * 4 = 512.
constexpr std::size_t kHeaderBytes = 512, kEntryBytes = 128, kHeaderTableSectors = 109, kSmallSectorBytes = 64;
constexpr std::string_view kCompoundSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

const char* compound_part_name(CompoundFile::Part part) {
  using enum CompoundFile::Part;
  switch (part) {
    case Table: return "allocation table";
    case TableIndex: return "allocation table index";
    case Directory: return "directory";
    case SmallTable: return "small-stream table";
    case SmallArea: return "small-stream area";
    case None: break;
  }
  return "file";
}

// The format compares names by their upper-case forms.
char16_t upper_case(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool same_entry_name(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char16_t x, char16_t y) { return upper_case(x) == upper_case(y); });
}

// A directory entry's name up to its first NUL, as UTF-16 code units.
std::u16string directory_entry_name(std::string_view entry) {
  // The length at offset 64 is in bytes, two a unit. load refuses lengths above 64 before any name
  // is read, which keeps this loop inside the name field.
  const std::size_t units = le16(entry, 64) / 2;
  std::u16string name;
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t c = le16(entry, 2 * i);
    if (c == 0) break;
    name.push_back(c);
  }
  return name;
}

}  // namespace

bool is_sound_compound_header(std::string_view header) {
  // Sizes are stored as powers of two: shift 9 means 512 bytes, 12 means 4096, and the 6 at 0x20
  // means 64.
  const std::uint16_t major = le16(header, 0x1A), shift = le16(header, 0x1E);
  return header.size() == kHeaderBytes && header.substr(0, 8) == kCompoundSignature && le16(header, 0x1C) == 0xFFFE &&
         ((major == 3 && shift == 9) || (major == 4 && shift == 12)) && le16(header, 0x20) == 6;
}

bool has_compound_signature(const std::string& path) {
  // A file that cannot be opened, or has fewer than eight bytes, counts as having no signature; no
  // error is reported.
  auto file = io::open_regular_file(path);
  if (!file) return false;
  char raw[8];
  return ::pread(file->fd.get(), raw, sizeof raw, 0) == static_cast<ssize_t>(sizeof raw) &&
         std::string_view(raw, sizeof raw) == kCompoundSignature;
}

std::expected<CompoundFile, VdpError> CompoundFile::open(const std::string& path) {
  auto file = io::open_regular_file(path);
  if (!file) return std::unexpected(VdpError::excel(file.error().message()));
  std::string header(kHeaderBytes, '\0');
  if (::pread(file->fd.get(), header.data(), kHeaderBytes, 0) != static_cast<ssize_t>(kHeaderBytes)) {
    return std::unexpected(VdpError::excel("cannot read it as an XLS file"));
  }
  if (!is_sound_compound_header(header)) return std::unexpected(VdpError::excel("not an XLS file"));
  const std::size_t sector_size = std::size_t{1} << le16(header, 0x1E);
  // The header occupies one whole sector, even when that is 4096 bytes. With 512-byte sectors a
  // 2000-byte file has (2000 - 512 + 511) / 512 = 3 sectors after it, the last holding 464 bytes.
  const auto file_size = static_cast<std::uint64_t>(file->info.st_size);
  // The sectors after the header; a last one cut short reads as if filled with zeros.
  const std::uint64_t sectors = file_size > sector_size ? (file_size - sector_size + sector_size - 1) / sector_size : 0;
  CompoundFile compound(std::move(file->fd), sector_size, sectors);
  if (auto loaded = compound.load(header); !loaded) return std::unexpected(loaded.error());
  return compound;
}

// Gives sector `s` to `part`, once only. The range check comes first because the later ones index
// owner_. Meeting the same part again means a loop, meeting another means two structures overlap.
// Claims are not given back.
std::expected<void, VdpError> CompoundFile::claim(std::uint32_t s, Part part) {
  if (s >= owner_.size())
    return std::unexpected(
        VdpError::excel(fmt::format("the {} names sector {}, past the end of the file", compound_part_name(part), s)));
  if (owner_[s] == part)
    return std::unexpected(VdpError::excel(fmt::format("the {} comes back to sector {}", compound_part_name(part), s)));
  if (owner_[s] != Part::None) {
    return std::unexpected(VdpError::excel(fmt::format("sector {} lies in both the {} and the {}", s,
                                                       compound_part_name(owner_[s]), compound_part_name(part))));
  }
  owner_[s] = part;
  return {};
}

std::expected<std::string, VdpError> CompoundFile::sector(std::uint32_t s) const {
  std::string out(sector_size_, '\0');
  // The + 1 steps over the header's sector, so sector 0 of a file with 512-byte sectors starts at
  // byte 512. The sum is widened to 64 bits first, as the product can exceed 32.
  const auto offset = static_cast<off_t>((std::uint64_t{s} + 1) * sector_size_);
  const ssize_t got = ::pread(fd_.get(), out.data(), sector_size_, offset);
  // Only the file's last sector may come back short; `out` began as zeros, so its missing tail is
  // already filled. A short read anywhere else is an error.
  if (got < 0 || (static_cast<std::size_t>(got) < sector_size_ && s + 1 < owner_.size()))
    return std::unexpected(VdpError::excel("cannot read it as an XLS file"));
  return out;
}

// Entries for sectors past the end of the file name nothing that can be read and are not
// kept.
std::expected<void, VdpError> CompoundFile::add_table_sector(std::uint32_t s) {
  // Claiming comes before reading, since it also checks that the sector exists.
  if (auto claimed = claim(s, Part::Table); !claimed) return claimed;
  auto bytes = sector(s);
  if (!bytes) return std::unexpected(bytes.error());
  // Position in table_ is the sector number, so table sectors must be added in the order they are
  // named. A 512-byte sector holds 128 entries; in a file of 100 sectors only the first 100 are
  // kept.
  for (std::size_t at = 0; at < sector_size_ && table_.size() < owner_.size(); at += 4)
    table_.push_back(le32(*bytes, at));
  return {};
}

// The chain from `first` for `part`, claiming each sector: as many sectors as `bytes`
// need, then the end of the chain. Without `bytes` (the directory), up to its end.
std::expected<std::vector<std::uint32_t>, VdpError> CompoundFile::chain(std::uint32_t first,
                                                                        std::optional<std::uint64_t> bytes, Part part) {
  const char* name = compound_part_name(part);
  // Rounds up: 1000 bytes in 512-byte sectors need (1000 + 511) / 512 = 2. Without a size the
  // limit is out of reach, and the end marker or a failed claim stops the loop.
  const std::uint64_t needed = bytes ? (*bytes + sector_size_ - 1) / sector_size_ : UINT64_MAX;
  std::vector<std::uint32_t> out;
  for (std::uint32_t s = first; out.size() < needed; s = table_[s]) {
    if (s == kEndOfChain && !bytes) break;
    if (s == kEndOfChain) {
      return std::unexpected(VdpError::excel(
          fmt::format("the {} ends after {} sectors, short of its {} bytes", name, out.size(), *bytes)));
    }
    // A sector already claimed is refused, so a looping chain cannot go on for more turns than the
    // file has sectors.
    if (auto claimed = claim(s, part); !claimed) return std::unexpected(claimed.error());
    // table_ can be shorter than the file has sectors, and both the loop's step and the check
    // after it index table_ with this number.
    if (s >= table_.size())
      return std::unexpected(
          VdpError::excel(fmt::format("sector {} of the {} has no entry in the allocation table", s, name)));
    out.push_back(s);
  }
  // The last sector needed must also be the last of the chain. For a size of 0 nothing is walked
  // and `first` is not looked at.
  if (bytes && !out.empty() && table_[out.back()] != kEndOfChain)
    return std::unexpected(VdpError::excel(fmt::format("the {} runs on past the {} bytes of its size", name, *bytes)));
  return out;
}

// Builds the tables in the order they depend on each other: the allocation table must be complete
// before the directory's chain can be followed, and the directory's first entry tells where the
// small-stream area lies.
std::expected<void, VdpError> CompoundFile::load(std::string_view header) {
  // The allocation table's sectors, named by the header and then by the chain of index
  // sectors (whose last entry names the next one). Each is claimed as it is named, so a
  // sector named twice ends the walk.
  for (std::size_t i = 0; i < kHeaderTableSectors; ++i) {
    const std::uint32_t s = le32(header, 0x4C + 4 * i);
    if (s == kFreeSector) continue;
    if (auto added = add_table_sector(s); !added) return added;
  }
  const std::uint32_t index_sectors = le32(header, 0x48);
  std::uint32_t next = le32(header, 0x44);
  for (std::uint32_t block = 0; block < index_sectors; ++block) {
    if (auto claimed = claim(next, Part::TableIndex); !claimed) return claimed;
    auto bytes = sector(next);
    if (!bytes) return std::unexpected(bytes.error());
    // The last four bytes are the link to the next index sector, so one of 512 bytes names up to
    // 127 table sectors and keeps its link at offset 508.
    const std::size_t last = sector_size_ - 4;
    bool ended = false;
    for (std::size_t at = 0; at < last && !ended; at += 4) {
      const std::uint32_t s = le32(*bytes, at);
      ended = s == kEndOfChain;
      if (ended || s == kFreeSector) continue;
      if (auto added = add_table_sector(s); !added) return added;
    }
    // An end marker among the entries is accepted only in the last index sector the header counts;
    // earlier it would leave the table incomplete.
    if (ended && block + 1 < index_sectors) {
      return std::unexpected(VdpError::excel(
          fmt::format("the allocation table index ends after {} of its {} sectors", block + 1, index_sectors)));
    }
    // The link read from the last index sector is not followed, as the header's count ends the
    // loop.
    next = le32(*bytes, last);
  }

  const auto directory_sectors = chain(le32(header, 0x30), std::nullopt, Part::Directory);
  if (!directory_sectors) return std::unexpected(directory_sectors.error());
  std::string directory;
  for (std::uint32_t s : *directory_sectors) {
    auto bytes = sector(s);
    if (!bytes) return std::unexpected(bytes.error());
    directory += *bytes;
  }
  const std::size_t entries = directory.size() / kEntryBytes;
  // Happens when the directory's chain ends at its start. The code below reads entry 0 without
  // asking again.
  if (entries == 0) return std::unexpected(VdpError::excel("the directory is empty"));
  // The views point into `directory`, which must not change while they are in use.
  auto entry = [&](std::size_t i) { return std::string_view(directory).substr(i * kEntryBytes, kEntryBytes); };
  const bool version_4 = le16(header, 0x1A) == 4;
  // Version 3 sizes are taken from the low 32 bits alone and the upper half is ignored; version 4
  // joins both halves.
  auto stream_of = [&](std::string_view e) {
    return Stream{le32(e, 116), version_4 ? (std::uint64_t{le32(e, 124)} << 32 | le32(e, 120)) : le32(e, 120)};
  };

  // Every entry is checked, also those the walk below does not reach, before any name is read.
  for (std::size_t i = 0; i < entries; ++i) {
    if (const std::size_t length = le16(entry(i), 64); length > 64)
      return std::unexpected(
          VdpError::excel(fmt::format("directory entry {} has a name of {} bytes, more than 64", i, length)));
  }
  // The root storage's own entries: the tree of siblings below its child.
  const Stream root = stream_of(entry(0));
  std::vector<bool> seen(entries);
  // Offset 76 holds an entry's child, 68 and 72 its two siblings. The child link is read for the
  // root alone, so streams inside nested storages are not listed. An explicit stack keeps a long
  // run of siblings from deepening the call stack.
  std::vector<std::uint32_t> pending{le32(entry(0), 76)};
  while (!pending.empty()) {
    const std::uint32_t i = pending.back();
    pending.pop_back();
    if (i == kNoEntry) continue;
    if (i >= entries)
      return std::unexpected(VdpError::excel(fmt::format("the directory names entry {} of its {}", i, entries)));
    // Without this, sibling links that form a ring would keep the walk going for ever.
    if (seen[i]) return std::unexpected(VdpError::excel(fmt::format("the directory comes back to entry {}", i)));
    seen[i] = true;
    const std::string_view e = entry(i);
    // Type 2 is a stream. Other entries are not listed, but their siblings are still followed, as
    // streams may hang below them in the tree.
    if (static_cast<std::uint8_t>(e[66]) == 2) streams_.emplace_back(directory_entry_name(e), stream_of(e));
    pending.push_back(le32(e, 68));
    pending.push_back(le32(e, 72));
  }

  // Small streams exist only with a small-stream table; their area is the root's stream.
  // Both are read at the first small stream read, so that a file whose header counts a
  // table no stream uses opens as other readers open it.
  const std::uint32_t small_table_sectors = le32(header, 0x40);
  // cutoff_ then stays 0, no size is below it, and read takes every stream from the ordinary
  // chain.
  if (small_table_sectors == 0) return {};
  small_ = SmallStreams{.table_first = le32(header, 0x3C), .table_sectors = small_table_sectors, .area = root};
  cutoff_ = le32(header, 0x38);
  return {};
}

std::expected<void, VdpError> CompoundFile::load_small() {
  // small_ is emptied before the work starts, so loading is tried once; a second try would run
  // into its own claims. small_area_ is filled last, so after a failure it stays empty and later
  // reads of non-empty small streams are refused.
  const SmallStreams small = *small_;
  small_.reset();
  // The size is passed as whole sectors, so the chain must have exactly as many as the header
  // counts.
  const auto table = chain(small.table_first, std::uint64_t{small.table_sectors} * sector_size_, Part::SmallTable);
  if (!table) return std::unexpected(table.error());
  for (std::uint32_t s : *table) {
    auto bytes = sector(s);
    if (!bytes) return std::unexpected(bytes.error());
    for (std::size_t at = 0; at < sector_size_; at += 4) small_table_.push_back(le32(*bytes, at));
  }
  // An empty area is no error here; a small stream with content then fails in read_small.
  if (small.area.size == 0) return {};
  auto area = chain(small.area.first, small.area.size, Part::SmallArea);
  if (!area) return std::unexpected(area.error());
  small_area_ = std::move(*area);
  return {};
}

// If several entries share a name, the first one listed wins.
std::optional<CompoundFile::Stream> CompoundFile::find(std::u16string_view name) const {
  for (const auto& [entry, stream] : streams_) {
    if (same_entry_name(entry, name)) return stream;
  }
  return std::nullopt;
}

std::expected<std::string, VdpError> CompoundFile::read(const Stream& stream, std::string_view label) {
  // A stream exactly as long as the cutoff is read from the ordinary chain.
  if (stream.size < cutoff_) {
    if (small_) {
      if (auto loaded = load_small(); !loaded) return std::unexpected(loaded.error());
    }
    return read_small(stream, label);
  }
  const std::uint64_t needed = (stream.size + sector_size_ - 1) / sector_size_;
  // Stream sectors are marked here and not in owner_, so the same stream can be read again. The
  // marks only catch a chain that returns to itself.
  std::vector<bool> taken(owner_.size());
  std::vector<std::uint32_t> sectors;
  for (std::uint32_t s = stream.first; sectors.size() < needed; s = table_[s]) {
    if (s == kEndOfChain) {
      return std::unexpected(VdpError::excel(
          fmt::format("the {} ends after {} sectors, short of its {} bytes", label, sectors.size(), stream.size)));
    }
    if (s >= owner_.size())
      return std::unexpected(
          VdpError::excel(fmt::format("the {} names sector {}, past the end of the file", label, s)));
    if (taken[s]) return std::unexpected(VdpError::excel(fmt::format("the {} comes back to sector {}", label, s)));
    // A stream may use only sectors that no structure has claimed so far.
    if (owner_[s] != Part::None) {
      return std::unexpected(VdpError::excel(
          fmt::format("sector {} lies in both the {} and the {}", s, compound_part_name(owner_[s]), label)));
    }
    if (s >= table_.size())
      return std::unexpected(
          VdpError::excel(fmt::format("sector {} of the {} has no entry in the allocation table", s, label)));
    taken[s] = true;
    sectors.push_back(s);
  }
  if (!sectors.empty() && table_[sectors.back()] != kEndOfChain)
    return std::unexpected(
        VdpError::excel(fmt::format("the {} runs on past the {} bytes of its size", label, stream.size)));
  std::string out;
  out.reserve(static_cast<std::size_t>(stream.size));
  for (std::uint32_t s : sectors) {
    auto bytes = sector(s);
    if (!bytes) return std::unexpected(bytes.error());
    out += *bytes;
  }
  // Cuts the padding of the last sector: 5000 bytes lie in 10 sectors of 512, which gives 5120
  // bytes before the cut.
  out.resize(static_cast<std::size_t>(stream.size));
  return out;
}

std::expected<std::string, VdpError> CompoundFile::read_small(const Stream& stream, std::string_view label) const {
  const std::uint64_t needed = (stream.size + kSmallSectorBytes - 1) / kSmallSectorBytes;
  const std::uint64_t area_sectors = small_area_.size() * (sector_size_ / kSmallSectorBytes);
  // A small sector number indexes both the table and the area, so the shorter one sets the limit.
  // Three area sectors of 512 bytes hold 3 * 8 = 24 small sectors.
  const std::uint64_t available = std::min<std::uint64_t>(small_table_.size(), area_sectors);
  std::vector<bool> taken(available);
  std::string out;
  std::string held;  // the sector of the area last read
  std::size_t held_index = SIZE_MAX;
  for (std::uint32_t s = stream.first, count = 0; count < needed; s = small_table_[s], ++count) {
    if (s == kEndOfChain) {
      return std::unexpected(VdpError::excel(
          fmt::format("the {} ends after {} small sectors, short of its {} bytes", label, count, stream.size)));
    }
    if (s >= available) {
      return std::unexpected(VdpError::excel(
          fmt::format("the {} names small sector {}, past the {} of the small-stream area", label, s, available)));
    }
    if (taken[s])
      return std::unexpected(VdpError::excel(fmt::format("the {} comes back to small sector {}", label, s)));
    taken[s] = true;
    // With 512-byte sectors, small sector 10 starts at byte 640 of the area: index 1 in
    // small_area_, offset 128 within that sector.
    const std::uint64_t at = std::uint64_t{s} * kSmallSectorBytes;
    const auto index = static_cast<std::size_t>(at / sector_size_);
    // Neighbouring small sectors often share a sector, so the one last read is kept and eight in a
    // row cost one read.
    if (index != held_index) {
      auto bytes = sector(small_area_[index]);
      if (!bytes) return std::unexpected(bytes.error());
      held = std::move(*bytes);
      held_index = index;
    }
    // sector returns full-length sectors and 64 divides their size, so these 64 bytes do not cross
    // its end.
    out.append(held, static_cast<std::size_t>(at % sector_size_), kSmallSectorBytes);
  }
  out.resize(static_cast<std::size_t>(stream.size));
  return out;
}

}  // namespace folv::vdp
