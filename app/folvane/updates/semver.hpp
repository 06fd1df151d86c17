// Semantic versions (semantic versioning 2.0.0): the parser with its fault descriptions,
// and the order in which an offered version is compared with the running one.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace folvane::updates {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // dot-separated identifiers, empty when none
  std::string build;  // dot-separated identifiers, empty when none
};

// The part of a version that a fault lies in.
enum class VersionPart { Major, Minor, Patch, Pre, Build };

class SemVerError {
 public:
  enum class Kind { Empty, UnexpectedEnd, UnexpectedChar, UnexpectedCharAfter, LeadingZero, Overflow, EmptySegment };

  SemVerError(Kind kind, VersionPart part, char32_t character = 0) : kind_(kind), part_(part), character_(character) {}

  Kind kind() const { return kind_; }
  // "unexpected character 'v' while parsing major version number", …
  std::string message() const;

 private:
  Kind kind_;
  VersionPart part_;
  char32_t character_;
};

std::expected<SemVer, SemVerError> parse_semver(std::string_view text);

// Precedence by semantic versioning, then build metadata as the last tie-break: none is
// less than some, identifiers compared from the left (numeric ones by value, more
// leading zeros greater at equal value; numeric below alphanumeric; alphanumeric by
// bytes), a longer list greater when the shorter is its beginning.
std::strong_ordering compare_versions(const SemVer& a, const SemVer& b);

}  // namespace folvane::updates
