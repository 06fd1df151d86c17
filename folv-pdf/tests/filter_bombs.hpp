// RunLength and LZW data of gigabytes of one repeated byte, made in milliseconds.
#pragma once

#include <cstdint>
#include <string>

namespace folv::pdf::testing {

// `bytes` (rounded up to a multiple of 128) of `byte` as RunLengthDecode data: runs of 128.
inline std::string run_length_repeats(char byte, std::uint64_t bytes) {
  std::string data;
  data.reserve(static_cast<std::size_t>((bytes + 127) / 128 * 2 + 1));
  for (std::uint64_t done = 0; done < bytes; done += 128) {
    data += static_cast<char>(129);
    data += byte;
  }
  data += static_cast<char>(128);
  return data;
}

// At least `bytes` of `byte` as LZWDecode data (early change): each code names the entry
// one longer than the last until the table is full, then its longest entry again and again.
// `size` is set to the exact decoded size.
inline std::string lzw_repeats(char byte, std::uint64_t bytes, std::uint64_t& size) {
  std::string data;
  std::uint32_t buffer = 0;
  unsigned bits = 0;
  unsigned width = 9;
  unsigned next = 258;
  auto put = [&](unsigned code) {
    buffer = (buffer << width) | code;
    bits += width;
    while (bits >= 8) {
      bits -= 8;
      data += static_cast<char>((buffer >> bits) & 0xff);
    }
    buffer &= (1u << bits) - 1;
  };
  put(static_cast<unsigned char>(byte));
  size = 1;
  std::uint64_t length = 1;
  while (size < bytes) {
    const bool full = next == 4096;
    put(full ? 4095 : next);
    if (!full) {
      ++length;
      ++next;
      if (width < 12 && next + 1 >= (1u << width)) ++width;
    }
    size += length;
  }
  put(257);
  if (bits > 0) data += static_cast<char>((buffer << (8 - bits)) & 0xff);
  return data;
}

}  // namespace folv::pdf::testing
