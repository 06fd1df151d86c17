#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "filters.hpp"

namespace folv::pdf::filters {
namespace {

constexpr unsigned kClear = 256;
constexpr unsigned kEnd = 257;
constexpr unsigned kFirstFree = 258;
constexpr unsigned kTableSize = 4096;

// Codes most significant bit first.
class CodeReader {
 public:
  explicit CodeReader(std::string_view input) : input_(input) {}

  std::optional<unsigned> read(unsigned width) {
    while (bits_ < width) {
      if (position_ == input_.size()) return std::nullopt;
      buffer_ = (buffer_ << 8) | static_cast<unsigned char>(input_[position_++]);
      bits_ += 8;
    }
    bits_ -= width;
    unsigned code = (buffer_ >> bits_) & ((1u << width) - 1);
    buffer_ &= (1u << bits_) - 1;
    return code;
  }

 private:
  std::string_view input_;
  std::size_t position_ = 0;
  std::uint32_t buffer_ = 0;
  unsigned bits_ = 0;
};

// A table entry is its prefix entry plus one byte; its bytes are written back to
// front by walking the prefixes.
struct Entry {
  std::uint16_t prefix = 0;
  unsigned char byte = 0;
  unsigned char first = 0;
  std::uint16_t length = 0;
};

class Table {
 public:
  Table() {
    for (unsigned i = 0; i < 256; ++i) {
      entries_[i] = Entry{0, static_cast<unsigned char>(i), static_cast<unsigned char>(i), 1};
    }
  }

  unsigned next() const { return next_; }
  unsigned width() const { return width_; }
  const Entry& operator[](unsigned code) const { return entries_[code]; }

  void reset() {
    next_ = kFirstFree;
    width_ = 9;
  }

  void add(unsigned prefix, unsigned char byte, bool early_change) {
    if (next_ == kTableSize) return;
    const Entry& base = entries_[prefix];
    entries_[next_] =
        Entry{static_cast<std::uint16_t>(prefix), byte, base.first, static_cast<std::uint16_t>(base.length + 1)};
    ++next_;
    if (width_ < 12 && next_ + (early_change ? 1 : 0) >= (1u << width_)) ++width_;
  }

  // Writes the bytes of `code` into `out` at `at`, as many as fit before `end`.
  void write(unsigned code, char* out, std::size_t at, std::size_t end) const {
    const std::size_t length = entries_[code].length;
    // The entry's bytes come back to front: those past `end` are skipped.
    for (std::size_t position = at + length;;) {
      const Entry& entry = entries_[code];
      if (--position < end) out[position] = static_cast<char>(entry.byte);
      if (entry.length == 1) break;
      code = entry.prefix;
    }
  }

 private:
  std::array<Entry, kTableSize> entries_{};
  unsigned next_ = kFirstFree;
  unsigned width_ = 9;
};

StreamDecodeError invalid_code(unsigned code) {
  return StreamDecodeError::malformed(fmt::format("LZWDecode: code {} is not in the table", code));
}

// Walks the codes of `input`, handing each code's table and code to `emit`, until the end
// code, or until `emit` answers false (the output is past what is wanted). Data that ends
// without its end code is refused unless `emit` stopped it first.
template <typename Emit>
std::expected<void, StreamDecodeError> for_each_code(std::string_view input, bool early_change, Emit emit) {
  auto table = std::make_unique<Table>();
  CodeReader reader(input);
  // The previous code, none right after the start or a clear code.
  constexpr unsigned kNone = kTableSize;
  unsigned previous = kNone;
  for (;;) {
    auto code = reader.read(table->width());
    if (!code) return std::unexpected(StreamDecodeError::malformed("LZWDecode: stream ends without an end code"));
    if (*code == kClear) {
      table->reset();
      previous = kNone;
      continue;
    }
    if (*code == kEnd) return {};
    bool more = true;
    if (previous == kNone) {
      if (*code >= 256) return std::unexpected(invalid_code(*code));
      more = emit(*table, *code);
    } else if (*code < table->next()) {
      more = emit(*table, *code);
      table->add(previous, (*table)[*code].first, early_change);
    } else if (*code == table->next()) {
      table->add(previous, (*table)[previous].first, early_change);
      more = emit(*table, *code);
    } else {
      return std::unexpected(invalid_code(*code));
    }
    if (!more) return {};
    previous = *code;
  }
}

}  // namespace

std::expected<std::uint64_t, StreamDecodeError> lzw_count(std::string_view input, std::uint64_t most,
                                                          bool early_change) {
  std::uint64_t count = 0;
  auto walked = for_each_code(input, early_change, [&](const Table& table, unsigned code) {
    count += table[code].length;
    return count <= most;
  });
  if (!walked) return std::unexpected(walked.error());
  return count;
}

std::expected<StepOutput, StreamDecodeError> lzw_decode(std::string_view input, std::uint64_t limit, bool early_change,
                                                        DecodeCharge& charge, bool keep_cut, bool copied) {
  // Counted first, walking the codes without writing: a few hundred kilobytes of codes
  // can stand for gigabytes, which are refused before any of them is held.
  auto count = lzw_count(input, counted_most(limit, charge, copied), early_change);
  if (!count) return std::unexpected(count.error());
  StepOutput output;
  auto room = make_counted_room(*count, limit, charge, keep_cut, copied, output);
  if (!room) return std::unexpected(room.error());
  if (!*room) return output;
  std::string& out = output.bytes;
  const std::size_t size = static_cast<std::size_t>(std::min(*count, limit));
  out.resize(size);
  std::size_t at = 0;
  auto walked = for_each_code(input, early_change, [&](const Table& table, unsigned code) {
    table.write(code, out.data(), at, size);
    at += table[code].length;
    return at < size;
  });
  if (!walked) return std::unexpected(walked.error());
  return output;
}

}  // namespace folv::pdf::filters
