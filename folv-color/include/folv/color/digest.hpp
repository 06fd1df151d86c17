// SHA-256 digests of profile bytes and function dumps.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace folv::color {

using Sha256 = std::array<std::uint8_t, 32>;

Sha256 sha256(std::string_view bytes);
// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace folv::color
