#include "folv/core/digest.hpp"

#include <openssl/evp.h>

namespace folv::core {
namespace {

EVP_MD_CTX* context_of(void* context) { return static_cast<EVP_MD_CTX*>(context); }

std::string hex_text(const Sha256& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (std::uint8_t byte : digest) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  return out;
}

}  // namespace

Sha256 sha256(std::string_view bytes) {
  Sha256 digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

std::string sha256_hex(std::string_view bytes) { return hex_text(sha256(bytes)); }

void Sha256Stream::Free::operator()(void* context) const { EVP_MD_CTX_free(context_of(context)); }

Sha256Stream::Sha256Stream() : context_(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(context_of(context_.get()), EVP_sha256(), nullptr);
}

void Sha256Stream::update(std::string_view piece) {
  EVP_DigestUpdate(context_of(context_.get()), piece.data(), piece.size());
}

std::string Sha256Stream::finish() && {
  Sha256 digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_of(context_.get()), digest.data(), &length);
  return hex_text(digest);
}

}  // namespace folv::core
