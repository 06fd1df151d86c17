/*
 * Turns the text of two PDF filters back into bytes, base-85 in groups of five digits and hex in
 * pairs. Both decoders skip white space, stop at their end mark or the input's end, and report a
 * bad byte as malformed. Output past `limit` is no error: they return the first `limit` bytes with
 * `exceeded` set.
 */
#include <fmt/format.h>

#include "filters.hpp"

namespace folv::pdf::filters {
namespace {

StreamDecodeError invalid_byte(std::string_view filter, unsigned char byte, std::string_view what) {
  return StreamDecodeError::malformed(fmt::format("{}: byte {:#04x} {}", filter, unsigned{byte}, what));
}

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Appends the first `count` bytes of a base-85 group of five digits.
std::expected<void, StreamDecodeError> append_group(std::string& out, const unsigned (&digits)[5], int count) {
  std::uint64_t value = 0;
  for (unsigned digit : digits) value = value * 85 + digit;
  // Five digits reach 85^5 - 1 = 4437053124, more than four bytes hold, so the sum is kept in 64
  // bits and checked.
  if (value >> 32 != 0) {
    return std::unexpected(StreamDecodeError::malformed("ASCII85Decode: group exceeds 2^32"));
  }
  for (int i = 0; i < count; ++i) out += static_cast<char>((value >> (24 - 8 * i)) & 0xff);
  return {};
}

}  // namespace

std::expected<StepOutput, StreamDecodeError> ascii85_decode(std::string_view input, std::uint64_t limit) {
  StepOutput output;
  std::string& out = output.bytes;
  unsigned digits[5] = {};
  int pending = 0;
  for (unsigned char c : input) {
    if (is_filter_white_space(c)) continue;
    if (c == '~') break;
    // "z" stands for four zero bytes only between groups; inside one it lies above 'u' and is
    // refused.
    if (c == 'z' && pending == 0) {
      out.append(4, '\0');
    } else if (c >= '!' && c <= 'u') {
      digits[pending++] = c - '!';
      if (pending == 5) {
        if (auto appended = append_group(out, digits, 4); !appended) {
          return std::unexpected(appended.error());
        }
        pending = 0;
      }
    } else {
      return std::unexpected(invalid_byte("ASCII85Decode", c, "is not valid"));
    }
    // Checked after the append, so a group may overshoot by up to four bytes before the cut.
    if (out.size() > limit) {
      out.resize(limit);
      output.exceeded = true;
      return output;
    }
  }
  if (pending == 1) {
    return std::unexpected(StreamDecodeError::malformed("ASCII85Decode: a final group of one character"));
  }
  if (pending > 1) {
    // Padding with the highest digit makes up for what the dropped digits held: 24 and 63 give
    // 1292118999, top byte 77, where zeros would give 76.
    for (int i = pending; i < 5; ++i) digits[i] = 84;
    if (auto appended = append_group(out, digits, pending - 1); !appended) {
      return std::unexpected(appended.error());
    }
    if (out.size() > limit) {
      out.resize(limit);
      output.exceeded = true;
    }
  }
  return output;
}

std::expected<StepOutput, StreamDecodeError> ascii_hex_decode(std::string_view input, std::uint64_t limit) {
  StepOutput output;
  std::string& out = output.bytes;
  out.reserve(std::min<std::uint64_t>(input.size() / 2 + 1, limit));
  // -1 means no digit is waiting, since 0 is a digit itself.
  int high = -1;
  auto append = [&](int byte) {
    if (out.size() >= limit) {
      output.exceeded = true;
      return false;
    }
    out += static_cast<char>(byte);
    return true;
  };
  for (unsigned char c : input) {
    if (is_filter_white_space(c)) continue;
    if (c == '>') break;
    int digit = hex_value(c);
    if (digit < 0) return std::unexpected(invalid_byte("ASCIIHexDecode", c, "is not a hex digit"));
    if (high < 0) {
      high = digit;
    } else {
      if (!append(high << 4 | digit)) return output;
      high = -1;
    }
  }
  // An odd last digit counts as the high half: "7" gives 0x70.
  if (high >= 0) append(high << 4);
  return output;
}

}  // namespace folv::pdf::filters
