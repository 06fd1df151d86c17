// A streaming reader of delimited text, one record at a time.
#pragma once

#include <cstdio>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace folv::vdp {

class CsvReader {
 public:
  // Failures are the reader's own descriptions.
  static std::expected<CsvReader, std::string> open(const std::string& path, char delimiter);

  // Reads the next record into `fields`; false at the end of the file. Every record must
  // have as many fields as the first, and every field must be valid UTF-8.
  std::expected<bool, std::string> next(std::vector<std::string>& fields);

 private:
  struct Close {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  CsvReader(std::unique_ptr<std::FILE, Close> file, char delimiter);

  // The next byte, or -1 at the end; a read failure is kept in error_.
  int get();
  int peek();

  std::unique_ptr<std::FILE, Close> file_;
  char delimiter_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  std::string error_;
  std::uint64_t line_ = 1;  // the line the current record starts on
  std::size_t first_count_ = 0;
  bool have_first_ = false;
};

}  // namespace folv::vdp
