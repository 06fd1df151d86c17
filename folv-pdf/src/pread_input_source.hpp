// The parser's view of an open file: reads with pread through one window of the file,
// so that the parser's many seeks and short reads cost no system call unless they
// leave the window.
#pragma once

#include <qpdf/InputSource.hh>

#include <string>
#include <vector>

#include "folv/pdf/scoped_fd.hpp"

namespace folv::pdf {

class QPDF_DLL_CLASS PreadInputSource : public InputSource {
 public:
  PreadInputSource(ScopedFd file, std::string description);

  qpdf_offset_t findAndSkipNextEOL() override;
  const std::string& getName() const override { return name_; }
  qpdf_offset_t tell() override { return position_; }
  void seek(qpdf_offset_t offset, int whence) override;
  void rewind() override { position_ = 0; }
  std::size_t read(char* buffer, std::size_t length) override;
  void unreadCh(char) override;

 private:
  // Makes the window hold `position_`; false at the end of the file.
  bool fill();
  // The bytes of the window from `position_` on.
  std::size_t available() const;

  ScopedFd file_;
  std::string name_;
  qpdf_offset_t position_ = 0;
  std::vector<char> window_;
  qpdf_offset_t window_start_ = 0;
  std::size_t window_size_ = 0;
};

}  // namespace folv::pdf
