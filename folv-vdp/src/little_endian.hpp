// Little-endian integers read from bytes of a file; a read past the end gives 0.
#pragma once

#include <cstdint>
#include <string_view>

namespace folv::vdp {

inline std::uint16_t le16(std::string_view s, std::size_t at) {
  if (at + 2 > s.size()) return 0;
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

inline std::uint32_t le32(std::string_view s, std::size_t at) {
  if (at + 4 > s.size()) return 0;
  return le16(s, at) | static_cast<std::uint32_t>(le16(s, at + 2)) << 16;
}

}  // namespace folv::vdp
