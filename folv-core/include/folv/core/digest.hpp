// SHA-256 digests, whole or of bytes handed over in pieces.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace folv::core {

using Sha256 = std::array<std::uint8_t, 32>;

Sha256 sha256(std::string_view bytes);
// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// A digest of bytes handed over in pieces.
class Sha256Stream {
 public:
  Sha256Stream();
  void update(std::string_view piece);
  // The digest of everything handed over, as sha256_hex writes it; ends the stream.
  std::string finish() &&;

 private:
  struct Free {
    void operator()(void* context) const;
  };
  std::unique_ptr<void, Free> context_;
};

}  // namespace folv::core
