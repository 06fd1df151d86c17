/*
 * Parses semantic versions and puts them in order. A parser object walks a view of the text from
 * left to right, cutting off the front what it has accepted, and stops at the first fault with a
 * kind, a version part and sometimes the offending character. Comparison works on the parsed
 * numbers and splits the pre-release and build texts at their dots as it goes, so the stored
 * strings keep their original spelling. Error messages are put together only when asked for.
 */
#include "folvane/updates/semver.hpp"

#include <array>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "folv/core/text.hpp"

namespace folvane::updates {

namespace {

// The table follows the declaration order of VersionPart, as the enumerator is the index; a new
// part needs its name at the same position.
std::string_view part_name(VersionPart part) {
  static constexpr std::array<std::string_view, 5> kNames = {"major version number", "minor version number",
                                                             "patch version number", "pre-release identifier",
                                                             "build metadata"};
  return kNames[static_cast<std::size_t>(part)];
}

// The character at the front of a valid UTF-8 text.
char32_t first_character(std::string_view text) {
  // Goes through unsigned char because a plain char may be signed, and bytes from 0x80 up would
  // then compare as negative. The text must not be empty; callers test that first.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char c = byte(0);
  std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  // A sequence cut short yields its lead byte instead of reading past the end.
  if (length > text.size()) return c;
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
  // For the bytes C3 A9, C3 gives 3, then 3 shifted by 6 plus 0x29 makes E9, the letter é.
  char32_t cp = length == 1 ? c : c & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) cp = (cp << 6) | (byte(i) & 0x3F);
  return cp;
}

using Kind = SemVerError::Kind;

// Single use: rest_ is the text not yet consumed, and parse() leaves it shortened. It is a view,
// so the text must outlive the parser; the resulting SemVer owns copies.
class VersionParser {
 public:
  explicit VersionParser(std::string_view text) : rest_(text) {}

  std::expected<SemVer, SemVerError> parse() {
    if (rest_.empty()) return std::unexpected(SemVerError(Kind::Empty, VersionPart::Major));
    SemVer v;
    auto major = number(VersionPart::Major);
    if (!major) return std::unexpected(major.error());
    if (auto dot = expect_dot(VersionPart::Major); !dot) return std::unexpected(dot.error());
    auto minor = number(VersionPart::Minor);
    if (!minor) return std::unexpected(minor.error());
    if (auto dot = expect_dot(VersionPart::Minor); !dot) return std::unexpected(dot.error());
    auto patch = number(VersionPart::Patch);
    if (!patch) return std::unexpected(patch.error());
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    // Remembers the part read last, so that leftover text is reported against it: "1.2.3_" fails
    // after the patch number, "1.2.3-rc_1" after the pre-release.
    VersionPart last = VersionPart::Patch;
    if (take('-')) {
      last = VersionPart::Pre;
      auto pre = identifiers(VersionPart::Pre);
      if (!pre) return std::unexpected(pre.error());
      v.pre = std::move(*pre);
    }
    // Tested after the pre-release, so a hyphen behind the plus sign belongs to the build
    // metadata: "1.0.0+a-b" has no pre-release.
    if (take('+')) {
      last = VersionPart::Build;
      auto build = identifiers(VersionPart::Build);
      if (!build) return std::unexpected(build.error());
      v.build = std::move(*build);
    }
    if (!rest_.empty()) return std::unexpected(SemVerError(Kind::UnexpectedCharAfter, last, first_character(rest_)));
    return v;
  }

 private:
  bool take(char c) {
    if (rest_.empty() || rest_.front() != c) return false;
    rest_.remove_prefix(1);
    return true;
  }

  std::expected<void, SemVerError> expect_dot(VersionPart after) {
    if (take('.')) return {};
    if (rest_.empty()) return std::unexpected(SemVerError(Kind::UnexpectedEnd, after));
    return std::unexpected(SemVerError(Kind::UnexpectedCharAfter, after, first_character(rest_)));
  }

  std::expected<std::uint64_t, SemVerError> number(VersionPart part) {
    std::uint64_t value = 0;
    std::size_t length = 0;
    while (length < rest_.size() && rest_[length] >= '0' && rest_[length] <= '9') {
      // Fires on the second digit when the first was 0, so "0" passes and "01" does not.
      if (length > 0 && value == 0) return std::unexpected(SemVerError(Kind::LeadingZero, part));
      auto digit = static_cast<std::uint64_t>(rest_[length] - '0');
      // Tests before multiplying, so value never wraps. With value 1844674407370955161, a digit 5
      // still fits and gives the 64-bit maximum, while a digit 6 lowers the limit to
      // 1844674407370955160 and is refused.
      if (value > (UINT64_MAX - digit) / 10) return std::unexpected(SemVerError(Kind::Overflow, part));
      value = value * 10 + digit;
      ++length;
    }
    if (length == 0) {
      if (rest_.empty()) return std::unexpected(SemVerError(Kind::UnexpectedEnd, part));
      return std::unexpected(SemVerError(Kind::UnexpectedChar, part, first_character(rest_)));
    }
    rest_.remove_prefix(length);
    return value;
  }

  // Dot-separated identifiers of letters, digits and hyphens, none empty; numeric
  // pre-release identifiers have no leading zero.
  std::expected<std::string, SemVerError> identifiers(VersionPart part) {
    std::size_t length = 0;
    for (;;) {
      std::size_t start = length;
      bool numeric = true;
      while (length < rest_.size()) {
        char c = rest_[length];
        bool digit = c >= '0' && c <= '9';
        bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!digit && !alpha) break;
        numeric = numeric && digit;
        ++length;
      }
      // Covers a bare "-" or "+", a doubled dot and a trailing dot: after "rc." the loop starts
      // again with nothing left to read.
      if (length == start) return std::unexpected(SemVerError(Kind::EmptySegment, part));
      // "rc.01" is refused but "rc.0" and "rc.0a" pass. Build metadata is exempt, which is why
      // comparing it has to deal with leading zeros.
      if (part == VersionPart::Pre && numeric && length - start > 1 && rest_[start] == '0')
        return std::unexpected(SemVerError(Kind::LeadingZero, part));
      if (length < rest_.size() && rest_[length] == '.') {
        ++length;
        continue;
      }
      break;
    }
    std::string out(rest_.substr(0, length));
    rest_.remove_prefix(length);
    return out;
  }

  std::string_view rest_;
};

bool is_numeric(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id)
    if (c < '0' || c > '9') return false;
  return true;
}

// Compares two identifiers; `zeros_break_ties` orders equal numbers by their leading zeros.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b, bool zeros_break_ties) {
  bool na = is_numeric(a);
  bool nb = is_numeric(b);
  if (na && nb) {
    // Numbers are compared as digit strings because identifiers have no length limit and might not
    // fit an integer. Without leading zeros the longer one is larger, and equal lengths compare by
    // bytes: 10 beats 9 by length, 12 beats 11 by its last digit. Zero becomes the empty string,
    // below any other number.
    auto strip = [](std::string_view s) {
      std::size_t zeros = s.find_first_not_of('0');
      return zeros == std::string_view::npos ? std::string_view{} : s.substr(zeros);
    };
    std::string_view sa = strip(a);
    std::string_view sb = strip(b);
    if (auto c = sa.size() <=> sb.size(); c != 0) return c;
    if (auto c = sa <=> sb; c != 0) return c;
    // "007" and "7" are equal in value; with the tie-break the longer spelling, "007", is the
    // greater.
    return zeros_break_ties ? a.size() <=> b.size() : std::strong_ordering::equal;
  }
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;
}

std::strong_ordering compare_identifiers(std::string_view a, std::string_view b, bool zeros_break_ties) {
  for (;;) {
    // Without a dot the position is npos, and substr(0, npos) then takes the whole remainder as
    // the last identifier.
    std::size_t da = a.find('.');
    std::size_t db = b.find('.');
    if (auto c = compare_identifier(a.substr(0, da), b.substr(0, db), zeros_break_ties); c != 0) return c;
    bool more_a = da != std::string_view::npos;
    bool more_b = db != std::string_view::npos;
    // At least one list ends here with everything before equal, and false orders below true:
    // "rc.1" against "rc.1.1" gives less.
    if (!more_a || !more_b) return more_a <=> more_b;
    a.remove_prefix(da + 1);
    b.remove_prefix(db + 1);
  }
}

}  // namespace

std::string SemVerError::message() const {
  auto part = part_name(part_);
  switch (kind_) {
    case Kind::Empty: return "empty text, expected a semantic version";
    case Kind::UnexpectedEnd: return fmt::format("unexpected end of input while parsing {}", part);
    case Kind::UnexpectedChar:
      return fmt::format("unexpected character {} while parsing {}", folv::core::text::quoted_character(character_),
                         part);
    case Kind::UnexpectedCharAfter:
      return fmt::format("unexpected character {} after {}", folv::core::text::quoted_character(character_), part);
    case Kind::LeadingZero: return fmt::format("invalid leading zero in {}", part);
    case Kind::Overflow: return fmt::format("value of {} exceeds the largest 64-bit number", part);
    case Kind::EmptySegment: return fmt::format("empty identifier segment in {}", part);
  }
  // Every kind returns above; a new one needs its own case, as reaching this point is undefined
  // behaviour.
  std::unreachable();
}

std::expected<SemVer, SemVerError> parse_semver(std::string_view text) { return VersionParser(text).parse(); }

std::strong_ordering compare_versions(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A version without a pre-release is the greater one.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (!a.pre.empty())
    if (auto c = compare_identifiers(a.pre, b.pre, false); c != 0) return c;
  // A version without build metadata is the lesser one.
  if (a.build.empty() != b.build.empty())
    return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  // Both sides are empty or both are filled by now, so testing one is enough.
  if (a.build.empty()) return std::strong_ordering::equal;
  return compare_identifiers(a.build, b.build, true);
}

}  // namespace folvane::updates
