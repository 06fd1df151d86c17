#include "folv/core/id.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <utility>

#include <sys/random.h>

#include <fmt/format.h>
#include <openssl/evp.h>

namespace folv::core {
namespace {

constexpr std::string_view crockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr std::size_t ulid_length = 26;
constexpr std::int8_t not_a_digit = -1;

// Character → value of a Crockford digit in either case, or not_a_digit.
constexpr std::array<std::int8_t, 256> crockford_values = [] {
  std::array<std::int8_t, 256> table;
  table.fill(not_a_digit);
  for (std::size_t i = 0; i < crockford.size(); ++i) {
    const auto c = static_cast<unsigned char>(crockford[i]);
    table[c] = static_cast<std::int8_t>(i);
    if (c >= 'A') table[c - 'A' + 'a'] = static_cast<std::int8_t>(i);
  }
  return table;
}();

// Without a secure random source no identifier can be made; that is not recoverable.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "folv-core: %s\n", what);
  std::abort();
}

void fill_random(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const ssize_t n = getrandom(out.data(), out.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("getrandom failed");
    }
    out = out.subspan(static_cast<std::size_t>(n));
  }
}

std::uint64_t load_be(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  for (const std::uint8_t b : bytes) value = (value << 8) | b;
  return value;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of the UTF-8 character that starts at `at` (one for a stray byte).
std::string_view character_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return text.substr(at, length);
}

// Sets the version nibble and the RFC 4122 variant bits.
Uuid with_version(Uuid id, std::uint8_t version) {
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0f) | (version << 4));
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3f) | 0x80);
  return id;
}

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::string IdError::message() const {
  switch (kind_) {
    case Kind::InvalidLength: return "invalid length";
    case Kind::InvalidCharacter: return "invalid character";
  }
  std::unreachable();
}

std::expected<Ulid, IdError> Ulid::parse(std::string_view text) {
  if (text.size() != ulid_length) return std::unexpected(IdError(IdError::Kind::InvalidLength));
  Ulid id;
  for (const char c : text) {
    const std::int8_t value = crockford_values[static_cast<unsigned char>(c)];
    if (value == not_a_digit) return std::unexpected(IdError(IdError::Kind::InvalidCharacter));
    id.hi = (id.hi << 5) | (id.lo >> 59);
    id.lo = (id.lo << 5) | static_cast<std::uint64_t>(value);
  }
  // 26 digits hold 130 bits; the first digit may use only the 3 bits that fit.
  if (crockford_values[static_cast<unsigned char>(text[0])] > 7) {
    return std::unexpected(IdError(IdError::Kind::InvalidCharacter));
  }
  return id;
}

Ulid Ulid::generate() {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  std::array<std::uint8_t, 10> random;
  fill_random(random);
  return from_parts(ms < 0 ? 0 : static_cast<std::uint64_t>(ms) & 0xffff'ffff'ffffULL,
                    static_cast<std::uint16_t>(load_be(std::span(random).first(2))),
                    load_be(std::span(random).last(8)));
}

std::string Ulid::to_string() const {
  std::string text(ulid_length, '0');
  // Digit k holds the bits from 125 - 5k upwards; the first one only bits 127..125.
  for (std::size_t k = 0; k < ulid_length; ++k) {
    const unsigned shift = 125 - 5 * static_cast<unsigned>(k);
    std::uint64_t bits;
    if (shift >= 64) {
      bits = hi >> (shift - 64);
    } else if (shift > 59) {
      bits = (lo >> shift) | (hi << (64 - shift));
    } else {
      bits = lo >> shift;
    }
    text[k] = crockford[bits & 31];
  }
  return text;
}

Uuid Uuid::v4() {
  Uuid id;
  fill_random(id.bytes);
  return with_version(id, 4);
}

Uuid Uuid::v5(const Uuid& name_space, std::string_view name) {
  const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
  unsigned int digest_size = 0;
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), name_space.bytes.data(), name_space.bytes.size()) != 1 ||
      EVP_DigestUpdate(context.get(), name.data(), name.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest.data(), &digest_size) != 1 || digest_size < 16) {
    fail("SHA-1 digest failed");
  }
  Uuid id;
  std::copy_n(digest.begin(), id.bytes.size(), id.bytes.begin());
  return with_version(id, 5);
}

std::expected<Uuid, UuidError> Uuid::parse(std::string_view text) {
  // An enclosure is stripped first; positions in messages still count over the whole text.
  std::string_view body = text;
  std::size_t offset = 0;
  bool enclosed = false;
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
    body = text.substr(1, text.size() - 2);
    offset = 1;
    enclosed = true;
  } else if (text.starts_with("urn:uuid:")) {
    body = text.substr(9);
    offset = 9;
    enclosed = true;
  }
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '-' && hex_value(body[i]) < 0) {
      return std::unexpected(
          UuidError(fmt::format("invalid character: found `{}` at {}", character_at(body, i), offset + i + 1)));
    }
  }
  const auto hyphens = static_cast<std::size_t>(std::count(body.begin(), body.end(), '-'));
  if (hyphens == 0 && !enclosed && body.size() != 32) {
    return std::unexpected(
        UuidError(fmt::format("invalid length: expected length 32 for simple format, found {}", body.size())));
  }
  if (hyphens != 0 || enclosed) {
    if (hyphens != 4)
      return std::unexpected(UuidError(fmt::format("invalid group count: expected 5, found {}", hyphens + 1)));
    constexpr std::array<std::size_t, 5> group_lengths = {8, 4, 4, 4, 12};
    std::size_t group = 0;
    std::size_t length = 0;
    for (std::size_t i = 0; i <= body.size(); ++i) {
      if (i < body.size() && body[i] != '-') {
        ++length;
        continue;
      }
      if (length != group_lengths[group]) {
        return std::unexpected(UuidError(fmt::format("invalid group length in group {}: expected {}, found {}", group,
                                                     group_lengths[group], length)));
      }
      ++group;
      length = 0;
    }
  }
  Uuid id;
  std::size_t nibble = 0;
  for (const char c : body) {
    if (c == '-') continue;
    id.bytes[nibble / 2] = static_cast<std::uint8_t>((id.bytes[nibble / 2] << 4) | hex_value(c));
    ++nibble;
  }
  return id;
}

std::string Uuid::to_string() const {
  constexpr std::string_view hex = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += hex[bytes[i] >> 4];
    text += hex[bytes[i] & 15];
  }
  return text;
}

}  // namespace folv::core
