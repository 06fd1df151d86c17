/*
 * Computes SHA-256 digests, raw or as 64 lowercase hexadecimal digits.
 */
#include "folv/color/digest.hpp"

#include <openssl/evp.h>

namespace folv::color {

Sha256 sha256(std::string_view bytes) {
  Sha256 digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

std::string sha256_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (std::uint8_t byte : sha256(bytes)) {
    // The high half goes first: 0xA5 becomes "a5", and 32 bytes fill the 64 reserved characters.
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  return out;
}

}  // namespace folv::color
