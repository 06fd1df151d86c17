#include "xls_boolerr.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

namespace folv::vdp {
namespace {

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::size_t kMaxFileBytes = 256u << 20;

std::uint32_t u32(std::string_view s, std::size_t at) {
  if (at + 4 > s.size()) return kEndOfChain;
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8 |
         static_cast<unsigned char>(s[at + 2]) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}
std::uint16_t u16(std::string_view s, std::size_t at) {
  if (at + 2 > s.size()) return 0;
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

// The compound file's regular sectors: the allocation table, and streams by their chains.
class CompoundFile {
 public:
  explicit CompoundFile(std::string_view file) : file_(file) {
    if (!is_sound_compound_header(file.substr(0, 512))) return;
    sector_ = std::size_t{1} << u16(file, 0x1E);
    // Entries for sectors past the end of the file name nothing that can be read.
    const std::size_t sectors = file.size() / sector_;
    std::vector<std::uint32_t> fat_sectors;
    for (std::size_t i = 0; i < 109; ++i) fat_sectors.push_back(u32(file, 0x4C + 4 * i));
    std::vector<bool> seen(sectors);
    for (std::uint32_t difat = u32(file, 0x44); difat < sectors && !seen[difat];
         difat = u32(file, offset(difat) + sector_ - 4)) {
      seen[difat] = true;
      const std::size_t at = offset(difat);
      for (std::size_t i = 0; i + 1 < sector_ / 4; ++i) fat_sectors.push_back(u32(file, at + 4 * i));
    }
    for (std::uint32_t s : fat_sectors) {
      if (s >= kEndOfChain - 2) continue;
      for (std::size_t i = 0; i < sector_ / 4 && fat_.size() < sectors; ++i)
        fat_.push_back(u32(file, offset(s) + 4 * i));
    }
    directory_first_ = u32(file, 0x30);
    cutoff_ = u32(file, 0x38);
  }

  // The stream named `name` in the directory, when it lies in regular sectors.
  std::optional<std::string> stream(std::u16string_view name) const {
    if (fat_.empty()) return std::nullopt;
    const auto directory = chain(directory_first_, SIZE_MAX);
    if (!directory) return std::nullopt;
    const std::string& dir = *directory;
    for (std::size_t at = 0; at + 128 <= dir.size(); at += 128) {
      const std::size_t length = u16(dir, at + 64);
      if (length < 2 || length > 64 || (length - 2) / 2 != name.size() || dir[at + 66] != 2) continue;
      bool same = true;
      for (std::size_t i = 0; i < name.size() && same; ++i) same = u16(dir, at + 2 * i) == name[i];
      if (!same) continue;
      const std::uint32_t size = u32(dir, at + 120);
      if (size < cutoff_) return std::nullopt;  // in the small-stream area
      return chain(u32(dir, at + 116), size);
    }
    return std::nullopt;
  }

 private:
  std::size_t offset(std::uint32_t s) const { return (std::size_t{s} + 1) * sector_; }

  // The sectors of a chain, up to `size` bytes; none when the chain comes back to a sector
  // it has passed, which would otherwise repeat the same bytes for ever.
  std::optional<std::string> chain(std::uint32_t s, std::size_t size) const {
    std::string out;
    std::vector<bool> seen(fat_.size());
    for (; s < fat_.size() && out.size() < size; s = fat_[s]) {
      if (seen[s]) return std::nullopt;
      seen[s] = true;
      const std::size_t at = offset(s);
      if (at >= file_.size()) break;
      out.append(file_.substr(at, sector_));
    }
    if (out.size() > size) out.resize(size);
    return out;
  }

  std::string_view file_;
  std::size_t sector_ = 0;
  std::vector<std::uint32_t> fat_;
  std::uint32_t directory_first_ = kEndOfChain;
  std::uint32_t cutoff_ = 4096;
};

constexpr std::uint16_t kBof = 0x0809, kEof = 0x000A, kBoundSheet = 0x0085, kBoolErr = 0x0205;

}  // namespace

bool is_sound_compound_header(std::string_view header) {
  const std::uint16_t major = u16(header, 0x1A), shift = u16(header, 0x1E);
  return header.size() == 512 && header.substr(0, 8) == "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" &&
         u16(header, 0x1C) == 0xFFFE && ((major == 3 && shift == 9) || (major == 4 && shift == 12)) &&
         u16(header, 0x20) == 6;
}

BoolErrorCells read_bool_error_cells(const std::string& path) {
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(path, ec);
  if (ec || bytes > kMaxFileBytes) return {};
  std::ifstream in(path, std::ios::binary);
  std::string file(static_cast<std::size_t>(bytes), '\0');
  in.read(file.data(), static_cast<std::streamsize>(file.size()));
  file.resize(static_cast<std::size_t>(in.gcount()));
  const CompoundFile compound(file);
  auto stream = compound.stream(u"Workbook");
  if (!stream) stream = compound.stream(u"Book");
  if (!stream) return {};
  const std::string_view s = *stream;

  // The worksheets' substreams, from the globals.
  std::vector<std::uint32_t> sheets;
  // A record whose length runs past the end of the stream ends the scan.
  const auto whole = [&s](std::size_t at, std::size_t size) { return at + 4 + size <= s.size(); };
  for (std::size_t at = 0; at + 4 <= s.size();) {
    const std::uint16_t type = u16(s, at), size = u16(s, at + 2);
    if (type == kEof || !whole(at, size)) break;
    if (type == kBoundSheet && size >= 6 && s[at + 4 + 5] == 0) sheets.push_back(u32(s, at + 4));
    at += 4 + size;
  }
  BoolErrorCells out(sheets.size());
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    int depth = 0;
    for (std::size_t at = sheets[i]; at + 4 <= s.size();) {
      const std::uint16_t type = u16(s, at), size = u16(s, at + 2);
      if (!whole(at, size)) break;
      if (type == kBof) ++depth;
      if (type == kEof && --depth <= 0) break;
      if (type == kBoolErr && size >= 8 && depth == 1) {
        const auto value = static_cast<std::uint8_t>(s[at + 4 + 6]);
        const bool is_error = s[at + 4 + 7] != 0;
        SheetValue cell = value != 0;
        if (is_error) {
          auto kind = cell_error_from_code(value);
          cell = kind ? SheetValue(*kind) : SheetValue(std::string("#ERR"));
        }
        out[i][{u16(s, at + 4), u16(s, at + 6)}] = std::move(cell);
      }
      at += 4 + size;
    }
  }
  return out;
}

}  // namespace folv::vdp
