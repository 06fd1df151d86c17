// Identifiers: ULIDs for the things the system creates, UUIDs for name-based ids.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace folv::core {

// Why an identifier text was refused.
class IdError {
 public:
  enum class Kind { InvalidLength, InvalidCharacter };

  explicit IdError(Kind kind) : kind_(kind) {}

  Kind kind() const { return kind_; }
  // "invalid length" or "invalid character".
  std::string message() const;

  friend bool operator==(const IdError&, const IdError&) = default;

 private:
  Kind kind_;
};

// A 128-bit ULID: the high 48 bits are milliseconds since 1970, the low 80 bits random.
// Its text is 26 characters of Crockford's base 32, most significant first.
struct Ulid {
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;

  // 26 characters in either case; I, L, O and U are refused, and so is a first character
  // above 7 (the first character carries only the top 3 bits).
  static std::expected<Ulid, IdError> parse(std::string_view text);

  // A new id from the system clock (0 for a clock before 1970) and 80 bits from the
  // operating system's secure random source.
  static Ulid generate();

  // The id of time `ms` (its low 48 bits) with the given random bits.
  static constexpr Ulid from_parts(std::uint64_t ms, std::uint16_t random_hi, std::uint64_t random_lo) {
    return Ulid{(ms << 16) | random_hi, random_lo};
  }

  // Milliseconds since 1970 at creation.
  constexpr std::uint64_t time_ms() const { return hi >> 16; }

  // 26 upper-case characters.
  std::string to_string() const;

  friend auto operator<=>(const Ulid&, const Ulid&) = default;
};

// An input's identifier within its job.
using InputId = Ulid;

// Why a UUID text was refused: "invalid character: found `g` at 1",
// "invalid length: expected length 32 for simple format, found 0",
// "invalid group count: expected 5, found 4",
// "invalid group length in group 1: expected 4, found 3".
class UuidError {
 public:
  explicit UuidError(std::string reason) : reason_(std::move(reason)) {}
  const std::string& message() const { return reason_; }
  friend bool operator==(const UuidError&, const UuidError&) = default;

 private:
  std::string reason_;
};

// A 128-bit UUID, bytes in network order.
struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // Version 4: random.
  static Uuid v4();
  // Version 5: SHA-1 of the namespace's bytes followed by the name.
  static Uuid v5(const Uuid& name_space, std::string_view name);

  // One of the standard text forms, hexadecimal digits in either case: 32 digits, the
  // hyphenated 8-4-4-4-12 form, that form in braces, or behind "urn:uuid:".
  static std::expected<Uuid, UuidError> parse(std::string_view text);

  // The hyphenated 8-4-4-4-12 form in lower case.
  std::string to_string() const;

  friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

// The standard namespaces of name-based UUIDs.
inline constexpr Uuid uuid_namespace_dns{
    {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8}};
inline constexpr Uuid uuid_namespace_url{
    {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8}};

}  // namespace folv::core

template <>
struct std::hash<folv::core::Ulid> {
  std::size_t operator()(const folv::core::Ulid& id) const noexcept {
    return static_cast<std::size_t>(id.hi ^ (id.lo * 0x9e3779b97f4a7c15ULL));
  }
};
