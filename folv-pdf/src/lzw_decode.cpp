#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "filters.hpp"

namespace folv::pdf::filters {
namespace {

constexpr std::size_t kRound = 64 * 1024;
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

  // Appends the bytes of `code`; the buffer grows geometrically but never beyond
  // `max_capacity` where it can help it. False when `charge` refuses the growth.
  bool emit(unsigned code, std::string& out, std::size_t max_capacity, DecodeCharge& charge) const {
    std::size_t end = out.size() + entries_[code].length;
    if (end > out.capacity() &&
        !charge.grow(out, std::max(end, std::min(2 * out.capacity(), max_capacity)))) {
      return false;
    }
    out.resize(end);
    for (std::size_t at = end;;) {
      const Entry& entry = entries_[code];
      out[--at] = static_cast<char>(entry.byte);
      if (entry.length == 1) break;
      code = entry.prefix;
    }
    return true;
  }

 private:
  std::array<Entry, kTableSize> entries_{};
  unsigned next_ = kFirstFree;
  unsigned width_ = 9;
};

StreamDecodeError invalid_code(unsigned code) {
  return StreamDecodeError::malformed(fmt::format("LZWDecode: code {} is not in the table", code));
}

}  // namespace

std::expected<StepOutput, StreamDecodeError> lzw_decode(std::string_view input, std::uint64_t limit,
                                                        bool early_change, DecodeCharge& charge) {
  auto table = std::make_unique<Table>();
  CodeReader reader(input);
  StepOutput output;
  std::string& out = output.bytes;
  // The previous code, none right after the start or a clear code.
  constexpr unsigned kNone = kTableSize;
  unsigned previous = kNone;
  std::size_t round_start = 0;
  // The output passes the limit by at most one round and one table entry.
  const std::size_t max_capacity = limit >= SIZE_MAX - kRound - kTableSize ? SIZE_MAX : limit + kRound + kTableSize;
  auto cut_at_limit = [&] {
    if (out.size() <= limit) return false;
    out.resize(limit);
    output.exceeded = true;
    return true;
  };
  for (;;) {
    auto code = reader.read(table->width());
    if (!code) {
      // Output already past the limit counts as cut there, as a cut stream would be.
      if (cut_at_limit()) return output;
      return std::unexpected(StreamDecodeError::malformed("LZWDecode: stream ends without an end code"));
    }
    if (*code == kClear) {
      table->reset();
      previous = kNone;
      continue;
    }
    if (*code == kEnd) {
      cut_at_limit();
      return output;
    }
    bool emitted = true;
    if (previous == kNone) {
      if (*code >= 256) return std::unexpected(invalid_code(*code));
      emitted = table->emit(*code, out, max_capacity, charge);
    } else if (*code < table->next()) {
      emitted = table->emit(*code, out, max_capacity, charge);
      table->add(previous, (*table)[*code].first, early_change);
    } else if (*code == table->next()) {
      table->add(previous, (*table)[previous].first, early_change);
      emitted = table->emit(*code, out, max_capacity, charge);
    } else {
      return std::unexpected(invalid_code(*code));
    }
    if (!emitted) return std::unexpected(StreamDecodeError::over_budget(charge.capacity()));
    previous = *code;
    if (out.size() - round_start >= kRound) {
      if (cut_at_limit()) return output;
      round_start = out.size();
    }
  }
}

}  // namespace folv::pdf::filters
