// The compound file an XLS workbook is stored in, checked the way the BIFF reader walks
// it. That reader trusts every sector number, chain and size it meets; a file whose
// structures would lead it past the file, round a loop or across another structure is
// refused here, before it reads a byte, with what is wrong in words.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "folv/pdf/scoped_fd.hpp"

namespace folv::vdp {

// Whether `header`, a compound file's first 512 bytes, is one the format allows: its
// signature, byte order mark, and sector size (512 in version 3, 4096 in version 4) and
// mini-sector size (64) as the format fixes them.
bool is_sound_compound_header(std::string_view header);

// The workbook stream of an XLS file, as the BIFF reader reads it: the first directory
// entry named "Workbook" or "Book", from its own sector chain or, when the header's small
// streams take it, from the start of the root entry's small-stream area.
class WorkbookStream {
 public:
  // Opens `path` and checks the header, the allocation table and its index, the first
  // directory sector, the small-stream table and area, and the workbook's chain: every
  // sector inside the file and in one structure only, every chain as long as its size.
  static std::expected<WorkbookStream, std::string> open(const std::string& path);

  std::uint64_t size() const { return size_; }
  // Copies up to `n` bytes from the read position on; fewer at the end of the stream or
  // when the file cannot be read.
  std::size_t read(char* out, std::size_t n);

 private:
  WorkbookStream(pdf::ScopedFd fd, std::size_t sector_size, std::vector<std::uint32_t> sectors, std::uint64_t size)
      : fd_(std::move(fd)), sector_size_(sector_size), sectors_(std::move(sectors)), size_(size) {}

  pdf::ScopedFd fd_;
  std::size_t sector_size_;
  std::vector<std::uint32_t> sectors_;  // the regular sectors the stream's bytes lie in, in order
  std::uint64_t size_;
  std::uint64_t position_ = 0;
  std::string sector_;  // the sector `position_` lies in, once read
  std::size_t sector_index_ = SIZE_MAX;
};

}  // namespace folv::vdp
