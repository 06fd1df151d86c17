/*
 * Splits delimited text into records straight from a file descriptor, so memory use follows the
 * limits and not the file size. Bytes arrive through one chunk buffer that peek refills and get
 * consumes, and next runs a state machine over them, one record per call. To that machine a failed
 * read or an outgrown file looks like the end of the input and leaves its text in error_, so
 * error_ must be tested before an end is taken as genuine.
 */
#include "csv_reader.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "folv/core/utf8.hpp"
#include "source_file.hpp"

namespace folv::vdp {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr char kQuote = '"';

}  // namespace

CsvReader::CsvReader(std::string path, io::ScopedFd fd, char delimiter, const TextSourceLimits& limits)
    : path_(std::move(path)), fd_(std::move(fd)), delimiter_(delimiter), limits_(limits), buffer_(kChunk) {}

std::expected<CsvReader, VdpError> CsvReader::open(const std::string& path, char delimiter,
                                                   const TextSourceLimits& limits) {
  auto file = open_source_file(path, limits, VdpError::csv);
  if (!file) return std::unexpected(std::move(file.error()));
  CsvReader reader(path, std::move(file->fd), delimiter, limits);
  // A byte-order mark at the very start is not part of the first field.
  if (reader.peek() == 0xEF) {
    const std::size_t available = reader.end_ - reader.pos_;
    // The length is tested first: the buffer keeps its full size, and bytes past end_ did not come
    // from the file.
    if (available >= 3 && static_cast<unsigned char>(reader.buffer_[1]) == 0xBB &&
        static_cast<unsigned char>(reader.buffer_[2]) == 0xBF) {
      reader.pos_ = 3;
    }
  }
  // The peek above may have met a read failure or a file over its limit, which then fails the open
  // and not the first record.
  if (!reader.error_.empty()) return std::unexpected(VdpError::csv(reader.error_));
  return reader;
}

// Refills only once the buffer is used up, so looking one byte ahead also works where a \r\n is
// split between two chunks.
int CsvReader::peek() {
  if (pos_ == end_) {
    if (eof_) return -1;
    pos_ = 0;
    end_ = 0;
    ssize_t got;
    // A signal can interrupt the read before data arrives; that is a retry, not a failure.
    do {
      got = ::read(fd_.get(), buffer_.data(), buffer_.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      error_ = fmt::format("read error in {}: {}", path_, std::strerror(errno));
      eof_ = true;
      return -1;
    }
    if (got == 0) {
      eof_ = true;
      return -1;
    }
    end_ = static_cast<std::size_t>(got);
    total_ += end_;
    // The file may have grown since it was opened.
    if (total_ > limits_.file_bytes) {
      error_ = file_limit_error(path_, limits_);
      eof_ = true;
      // Drops the chunk just read, so pos_ equals end_ again and later calls keep returning -1.
      end_ = 0;
      return -1;
    }
  }
  // Through unsigned char, bytes from 0x80 up stay positive and cannot be mistaken for the -1 of
  // the end.
  return static_cast<unsigned char>(buffer_[pos_]);
}

int CsvReader::get() {
  int c = peek();
  if (c >= 0) ++pos_;
  return c;
}

std::expected<bool, VdpError> CsvReader::next(std::vector<std::string>& fields) {
  enum class State { FieldStart, Unquoted, Quoted, AfterQuote };
  for (;;) {
    fields.clear();
    std::string field;
    State state = State::FieldStart;
    bool content = false;  // the line holds anything but its terminator
    bool ended = false;
    const std::uint64_t line = line_;
    std::size_t taken = 0;  // bytes of the record read so far
    std::uint64_t quote_line = line;  // where the open quoted field began
    while (!ended) {
      const int c = get();
      if (c < 0) {
        if (!content) {
          if (!error_.empty()) return std::unexpected(VdpError::csv(error_));
          return false;
        }
        if (state == State::Quoted && error_.empty()) {
          return std::unexpected(VdpError::csv(fmt::format("the quote opened on line {} is never closed", quote_line)));
        }
        // A last record without a line terminator still counts. A read error in mid-record also
        // leaves here and is reported after the loop.
        break;
      }
      ++taken;
      if (taken > limits_.record_bytes) {
        return std::unexpected(
            VdpError::csv(fmt::format("the record on line {} of {} is longer than the limit of {}", line, path_,
                                      TextSourceLimits::describe(limits_.record_bytes))));
      }
      const char ch = static_cast<char>(c);
      const bool newline = ch == '\n' || ch == '\r';
      // Outside quotes \n, \r\n and a lone \r each end the record; inside quotes they are data.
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
            quote_line = line_;
          } else {
            // A quote that is not the first character of its field lands here and is kept as it
            // is: ab"c stays ab"c.
            field += ch;
            state = State::Unquoted;
          }
          break;
        case State::Quoted:
          if (ch == kQuote) {
            state = State::AfterQuote;
          } else {
            // Takes the \n together with its \r, so the pair raises line_ once, not twice.
            if (ch == '\r' && peek() == '\n') {
              field += ch;
              field += static_cast<char>(get());
              break;
            }
            field += ch;
          }
          break;
        case State::AfterQuote:
          // A doubled quote stands for one: "b ""c""" goes back to Quoted at each second quote and
          // yields b "c".
          if (ch == kQuote) {
            field += kQuote;
            state = State::Quoted;
          } else if (ch == delimiter_) {
            fields.push_back(std::move(field));
            field.clear();
            state = State::FieldStart;
          } else {
            // Text after a closing quote continues the field unquoted, so "ab"c reads as abc.
            field += ch;
            state = State::Unquoted;
          }
          break;
      }
      if (field.size() > limits_.field_bytes) {
        return std::unexpected(VdpError::csv(
            fmt::format("field {} of the record on line {} of {} is longer than the limit of {}", fields.size() + 1,
                        line, path_, TextSourceLimits::describe(limits_.field_bytes))));
      }
    }
    if (!error_.empty()) return std::unexpected(VdpError::csv(error_));
    if (!content) continue;  // a blank line
    fields.push_back(std::move(field));

    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!core::is_valid_utf8(fields[i])) {
        return std::unexpected(
            VdpError::csv(fmt::format("invalid UTF-8 in field {} of the record on line {}", i + 1, line)));
      }
    }
    if (!have_first_) {
      have_first_ = true;
      first_count_ = fields.size();
    } else if (fields.size() != first_count_) {
      return std::unexpected(VdpError::csv(fmt::format(
          "the record on line {} has {} fields, but the first record has {}", line, fields.size(), first_count_)));
    }
    return true;
  }
}

}  // namespace folv::vdp
