// A streaming reader of delimited text, one record at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "folv/io/scoped_fd.hpp"
#include "folv/vdp/text_source_limits.hpp"
#include "folv/vdp/vdp_error.hpp"

namespace folv::vdp {

class CsvReader {
 public:
  // Failures are CSV errors. Only a regular file within the file limit opens.
  static std::expected<CsvReader, VdpError> open(const std::string& path, char delimiter,
                                                 const TextSourceLimits& limits);

  // Reads the next record into `fields`; false at the end of the file. Every record must
  // have as many fields as the first, every field must be valid UTF-8, and records, fields
  // and the file stay within the limits.
  std::expected<bool, VdpError> next(std::vector<std::string>& fields);

 private:
  CsvReader(std::string path, io::ScopedFd fd, char delimiter, const TextSourceLimits& limits);

  // The next byte, or -1 at the end; a read failure is kept in error_.
  int get();
  int peek();

  std::string path_;
  io::ScopedFd fd_;
  char delimiter_;
  TextSourceLimits limits_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint64_t total_ = 0;  // bytes read from the file so far
  bool eof_ = false;
  std::string error_;
  std::uint64_t line_ = 1;  // the line the current record starts on
  std::size_t first_count_ = 0;
  bool have_first_ = false;
};

}  // namespace folv::vdp
