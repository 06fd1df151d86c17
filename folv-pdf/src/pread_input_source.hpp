// The parser's view of an open file: reads with pread through a few windows of the
// file, so that the parser's many seeks and short reads cost no system call unless
// they leave every window. A booklet reads pages from both ends of the file and the
// objects they share from elsewhere; each window keeps one of those places.
#pragma once

#include <qpdf/InputSource.hh>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "folv/io/scoped_fd.hpp"

namespace folv::pdf {

class QPDF_DLL_CLASS PreadInputSource : public InputSource {
 public:
  PreadInputSource(io::ScopedFd file, std::string description);

  qpdf_offset_t findAndSkipNextEOL() override;
  const std::string& getName() const override { return name_; }
  qpdf_offset_t tell() override { return position_; }
  void seek(qpdf_offset_t offset, int whence) override;
  void rewind() override { position_ = 0; }
  std::size_t read(char* buffer, std::size_t length) override;
  void unreadCh(char) override;

 private:
  // A booklet export ran no faster with eight windows of 16 KiB or four of 64 KiB.
  static constexpr std::size_t kWindows = 4;
  static constexpr std::size_t kWindowSize = 32 * 1024;

  // A run of the file held in memory; its buffer is allocated on first fill.
  struct Window {
    std::unique_ptr<char[]> bytes;
    qpdf_offset_t start = 0;
    std::size_t size = 0;
    std::uint64_t last_use = 0;
  };

  // The window holding `position_`, marked as the most recently used; null if none.
  Window* holding();
  // Fills the least recently used window with the file from about `position_`; null
  // when `position_` is at or past the end of the file.
  Window* fill();
  // The bytes from `position_` to the end of the window holding it, which is filled
  // first when none does; empty at the end of the file.
  std::string_view here();
  // Moves `position_` past the run of CRs and LFs from it (`line_ends`), or past the
  // run of other bytes.
  void skip_run(bool line_ends);
  // pread, retried when interrupted; a failure throws.
  std::size_t read_at(char* buffer, std::size_t length, qpdf_offset_t offset);

  io::ScopedFd file_;
  std::string name_;
  qpdf_offset_t position_ = 0;
  std::array<Window, kWindows> windows_;
  std::uint64_t uses_ = 0;
};

}  // namespace folv::pdf
