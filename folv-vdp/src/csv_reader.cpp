#include "csv_reader.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "utf8.hpp"

namespace folv::vdp {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr char kQuote = '"';

}  // namespace

CsvReader::CsvReader(std::unique_ptr<std::FILE, Close> file, char delimiter)
    : file_(std::move(file)), delimiter_(delimiter), buffer_(kChunk) {}

std::expected<CsvReader, std::string> CsvReader::open(const std::string& path, char delimiter) {
  std::unique_ptr<std::FILE, Close> file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::unexpected(fmt::format("cannot open {}: {}", path, std::strerror(errno)));
  CsvReader reader(std::move(file), delimiter);
  // A byte-order mark at the very start is not part of the first field.
  if (reader.peek() == 0xEF) {
    const std::size_t available = reader.end_ - reader.pos_;
    if (available >= 3 && static_cast<unsigned char>(reader.buffer_[1]) == 0xBB &&
        static_cast<unsigned char>(reader.buffer_[2]) == 0xBF) {
      reader.pos_ = 3;
    }
  }
  if (!reader.error_.empty()) return std::unexpected(reader.error_);
  return reader;
}

int CsvReader::peek() {
  if (pos_ == end_) {
    if (eof_) return -1;
    end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_.get());
    pos_ = 0;
    if (end_ < buffer_.size()) {
      eof_ = true;
      if (std::ferror(file_.get())) error_ = fmt::format("read error: {}", std::strerror(errno));
    }
    if (end_ == 0) return -1;
  }
  return static_cast<unsigned char>(buffer_[pos_]);
}

int CsvReader::get() {
  int c = peek();
  if (c >= 0) ++pos_;
  return c;
}

std::expected<bool, std::string> CsvReader::next(std::vector<std::string>& fields) {
  enum class State { FieldStart, Unquoted, Quoted, AfterQuote };
  for (;;) {
    fields.clear();
    std::string field;
    State state = State::FieldStart;
    bool content = false;  // the line holds anything but its terminator
    bool ended = false;
    const std::uint64_t line = line_;
    while (!ended) {
      const int c = get();
      if (c < 0) {
        if (!content) {
          if (!error_.empty()) return std::unexpected(error_);
          return false;
        }
        break;
      }
      const char ch = static_cast<char>(c);
      const bool newline = ch == '\n' || ch == '\r';
      if (newline && state != State::Quoted) {
        if (ch == '\r' && peek() == '\n') get();
        ++line_;
        ended = true;
        continue;
      }
      if (newline) ++line_;
      content = true;
      switch (state) {
        case State::FieldStart:
        case State::Unquoted:
          if (ch == delimiter_) {
            fields.push_back(std::move(field));
            field.clear();
            state = State::FieldStart;
          } else if (ch == kQuote && state == State::FieldStart) {
            state = State::Quoted;
          } else {
            field += ch;
            state = State::Unquoted;
          }
          break;
        case State::Quoted:
          if (ch == kQuote) {
            state = State::AfterQuote;
          } else {
            if (ch == '\r' && peek() == '\n') {
              field += ch;
              field += static_cast<char>(get());
              break;
            }
            field += ch;
          }
          break;
        case State::AfterQuote:
          if (ch == kQuote) {
            field += kQuote;
            state = State::Quoted;
          } else if (ch == delimiter_) {
            fields.push_back(std::move(field));
            field.clear();
            state = State::FieldStart;
          } else {
            field += ch;
            state = State::Unquoted;
          }
          break;
      }
    }
    if (!error_.empty()) return std::unexpected(error_);
    if (!content) continue;  // a blank line
    fields.push_back(std::move(field));

    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!is_valid_utf8(fields[i])) {
        return std::unexpected(fmt::format("invalid UTF-8 in field {} of the record on line {}", i + 1, line));
      }
    }
    if (!have_first_) {
      have_first_ = true;
      first_count_ = fields.size();
    } else if (fields.size() != first_count_) {
      return std::unexpected(fmt::format("the record on line {} has {} fields, but the first record has {}", line,
                                         fields.size(), first_count_));
    }
    return true;
  }
}

}  // namespace folv::vdp
