// A compound file: the container of XLS workbooks, and of the password-protected
// packages of XLSX and XLSB. Its header, allocation tables and directory are checked when
// it opens and each stream's chain when it is read: every sector inside the file and in
// one structure only, every chain as long as its size. A file whose structures would lead
// a reader past the file, round a loop or across another structure is refused with what
// is wrong in words.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folv/io/scoped_fd.hpp"
#include "folv/vdp/vdp_error.hpp"

namespace folv::vdp {

// Whether `header`, a compound file's first 512 bytes, is one the format allows: its
// signature, byte order mark, and sector size (512 in version 3, 4096 in version 4) and
// mini-sector size (64) as the format fixes them.
bool is_sound_compound_header(std::string_view header);

// Whether the file at `path` starts with a compound file's signature.
bool has_compound_signature(const std::string& path);

class CompoundFile {
 public:
  struct Stream {
    std::uint32_t first = 0;
    std::uint64_t size = 0;
  };

  // Opens `path` and checks the header, the allocation table and its index and the
  // directory.
  static std::expected<CompoundFile, VdpError> open(const std::string& path);

  // The stream named `name` among the root storage's own entries, names compared without
  // letter case as the format compares them.
  std::optional<Stream> find(std::u16string_view name) const;

  // The bytes of a stream `find` gave, from its own chain or, when it is shorter than the
  // file's cutoff, from the small-stream area, whose table and area are checked at the
  // first such read. `label` names the stream in messages.
  std::expected<std::string, VdpError> read(const Stream& stream, std::string_view label);

  // The structures a sector can belong to, as messages name them.
  enum class Part : std::uint8_t { None, Table, TableIndex, Directory, SmallTable, SmallArea };

 private:
  CompoundFile(io::ScopedFd fd, std::size_t sector_size, std::uint64_t sectors)
      : fd_(std::move(fd)), sector_size_(sector_size), owner_(sectors, Part::None) {}

  // Where the header puts the small-stream table, and the root's stream that is their area.
  struct SmallStreams {
    std::uint32_t table_first = 0;
    std::uint32_t table_sectors = 0;
    Stream area;
  };

  std::expected<void, VdpError> load(std::string_view header);
  std::expected<void, VdpError> load_small();
  std::expected<void, VdpError> claim(std::uint32_t s, Part part);
  std::expected<void, VdpError> add_table_sector(std::uint32_t s);
  std::expected<std::vector<std::uint32_t>, VdpError> chain(std::uint32_t first, std::optional<std::uint64_t> bytes,
                                                            Part part);
  std::expected<std::string, VdpError> sector(std::uint32_t s) const;
  std::expected<std::string, VdpError> read_small(const Stream& stream, std::string_view label) const;

  io::ScopedFd fd_;
  std::size_t sector_size_;
  std::vector<Part> owner_;                                 // the structure each sector of the file belongs to
  std::vector<std::uint32_t> table_;                        // the allocation table, an entry a sector
  std::vector<std::uint32_t> small_table_;                  // the small-stream table, an entry a small sector
  std::vector<std::uint32_t> small_area_;                   // the sectors of the small-stream area, in order
  std::optional<SmallStreams> small_;                       // until the small-stream table is read
  std::uint32_t cutoff_ = 0;                                // streams shorter than this live in the small-stream area
  std::vector<std::pair<std::u16string, Stream>> streams_;  // the root storage's streams
};

}  // namespace folv::vdp
