/*
 * Turns floating-point numbers into text, and trims, shortens, repairs or quotes UTF-8 text. The
 * display, debug and JSON forms of a float share one path: shortest_digits takes the shortest
 * round-trip digits from std::to_chars, then append_plain or append_exponent lays them out, with
 * each form setting its own limits for the exponent layout. Fixed-decimal output bypasses that
 * path and rounds either the exact value or its shortest digits. The text functions differ mainly
 * in how they treat ill-formed bytes: replace them, escape them one by one, or count them as
 * non-space.
 */
#include "folv/core/text.hpp"
#include "folv/core/text_shortest.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace folv::core::text {
namespace {

// The shortest round-trip digits of a finite value: value = ±0.d1d2d3… × 10^(exponent + 1),
// i.e. the first digit stands at the decimal exponent `exponent`. Zero is the single digit 0.
struct Digits {
  bool negative = false;
  std::array<char, 24> digit{};
  int count = 0;
  int exponent = 0;
};

// For example, 1234.5 is written as "1.2345e+03" and yields the digits 12345, count 5 and exponent
// 3. The value must be finite: "inf" and "nan" have no 'e' to stop at, so the callers test for
// them first.
template <typename Float>
Digits shortest_digits(Float value) {
  // Scientific form from to_chars: "-d.ddde-XX"; the fraction has no trailing zeros.
  std::array<char, 48> buffer;
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  const char* p = buffer.data();
  const char* const end = result.ptr;
  Digits d;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.') d.digit[d.count++] = *p;
  }
  ++p;  // 'e'
  // std::from_chars does not accept a leading '+', so the sign is stepped over and applied by hand
  // afterwards.
  const bool negative_exponent = *p == '-';
  ++p;  // the exponent's sign
  std::from_chars(p, end, d.exponent);
  if (negative_exponent) d.exponent = -d.exponent;
  return d;
}

// Plain decimal layout; `point_zero` adds ".0" when there is no fraction.
void append_plain(std::string& out, const Digits& d, bool point_zero) {
  if (d.negative) out += '-';
  const std::string_view digits(d.digit.data(), d.count);
  if (d.exponent >= 0) {
    // The integral part has exponent + 1 digits. At exponent 3 the digits 12 are padded to 1200,
    // while 12345 is split into 1234.5.
    const auto integral = static_cast<std::size_t>(d.exponent) + 1;
    if (digits.size() <= integral) {
      out += digits;
      out.append(integral - digits.size(), '0');
      if (point_zero) out += ".0";
    } else {
      out += digits.substr(0, integral);
      out += '.';
      out += digits.substr(integral);
    }
  } else {
    out += "0.";
    // The digit 5 at exponent -2 needs one zero after the point, giving 0.05.
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out += digits;
  }
}

// Exponent layout: "1e16", "1.5e-7"; `plus_sign` writes "e+16".
void append_exponent(std::string& out, const Digits& d, bool plus_sign) {
  if (d.negative) out += '-';
  out += d.digit[0];
  if (d.count > 1) {
    out += '.';
    out.append(d.digit.data() + 1, d.count - 1);
  }
  out += 'e';
  if (d.exponent < 0) {
    out += '-';
  } else if (plus_sign) {
    out += '+';
  }
  std::array<char, 8> buffer;
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::abs(d.exponent));
  out.append(buffer.data(), result.ptr);
}

// NaN is tested first because its comparison with 0 is false and would yield "inf"; its sign is
// dropped.
template <typename Float>
std::string non_finite(Float value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-inf" : "inf";
}

// No exponent layout here, so 1e300 comes out as 301 digits; 2.0 gives "2" and -0.0 gives "-0".
template <typename Float>
std::string display_of(Float value) {
  if (!std::isfinite(value)) return non_finite(value);
  std::string out;
  append_plain(out, shortest_digits(value), false);
  return out;
}

template <typename Float>
std::string debug_of(Float value) {
  if (!std::isfinite(value)) return non_finite(value);
  const Digits d = shortest_digits(value);
  std::string out;
  // Both limits are inclusive: 0.0001 stays plain and 0.00001 becomes 1e-5; 1e15 becomes
  // 1000000000000000.0 and 1e16 becomes 1e16.
  if (d.exponent >= -4 && d.exponent <= 15) {
    append_plain(out, d, true);
  } else {
    append_exponent(out, d, false);
  }
  return out;
}

// U8_NEXT reports an ill-formed sequence as a negative value, which counts as text here, so
// trimming stops at it.
bool is_white_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

// Characters that the quoted form writes as \u{hex}.
bool needs_unicode_escape(UChar32 c) {
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_UNASSIGNED:
    case U_PRIVATE_USE_CHAR: return true;
    case U_SPACE_SEPARATOR: return c != U' ';
    // Combining marks such as U+0301 would attach to the character before them, so they are
    // escaped too.
    default: return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) != 0;
  }
}

void append_hex(std::string& out, std::uint32_t value, int min_digits) {
  std::array<char, 8> buffer;
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, 16);
  out.append(std::max(0, min_digits - static_cast<int>(result.ptr - buffer.data())), '0');
  out.append(buffer.data(), result.ptr);
}

// JSON has no notation for NaN or infinity, hence null. The lower limit is one decade below that
// of the debug form, so 0.00001 stays plain here and 1e-6 takes the exponent; large values carry a
// plus sign, as in 1e+16.
template <typename Float>
void append_json_float_of(std::string& out, Float value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  const Digits d = shortest_digits(value);
  if (d.exponent >= -5 && d.exponent <= 15) {
    append_plain(out, d, true);
  } else {
    append_exponent(out, d, true);
  }
}

}  // namespace

std::string display(double value) { return display_of(value); }
// The float overloads work on the float itself: 0.1f gives "0.1", whereas widening it to double
// first would give 0.10000000149011612.
std::string display(float value) { return display_of(value); }

std::string debug(double value) { return debug_of(value); }
std::string debug(float value) { return debug_of(value); }

void append_json_float(std::string& out, double value) { append_json_float_of(out, value); }
void append_json_float(std::string& out, float value) { append_json_float_of(out, value); }

std::string json_float(double value) {
  std::string out;
  append_json_float(out, value);
  return out;
}

std::string json_float(float value) {
  std::string out;
  append_json_float(out, value);
  return out;
}

std::string fixed(double value, int decimals) {
  std::string out;
  append_fixed(out, value, decimals);
  return out;
}

// Rounds from the exact binary value, so 1.005 with two decimals gives "1.00", as the stored
// double lies just below 1.005. Compare fixed_shortest.
void append_fixed(std::string& out, double value, int decimals) {
  if (!std::isfinite(value)) {
    out += non_finite(value);
    return;
  }
  // A negative precision would not mean zero decimals to std::to_chars, so it is raised to 0.
  decimals = std::max(decimals, 0);
  // Most values fit a small buffer; else room for the sign, up to 309 integral digits,
  // the point and the decimals.
  std::array<char, 64> small;
  if (const auto result = std::to_chars(small.begin(), small.end(), value, std::chars_format::fixed, decimals);
      result.ec == std::errc{}) {
    out.append(small.data(), result.ptr);
    return;
  }
  std::string large(std::numeric_limits<double>::max_exponent10 + 4 + static_cast<std::size_t>(decimals), '\0');
  const auto result = std::to_chars(large.data(), large.data() + large.size(), value, std::chars_format::fixed, decimals);
  out.append(large.data(), result.ptr);
}

// Rounds half away from zero on the shortest decimal digits instead of the exact binary value:
// 1.005 with two decimals gives "1.01", where fixed gives "1.00".
std::string fixed_shortest(double value, int decimals) {
  if (!std::isfinite(value)) return non_finite(value);
  const auto places = static_cast<std::size_t>(std::max(decimals, 0));
  // Without a precision argument the text can hold 309 integral digits, or over 320 decimals for
  // the smallest subnormal values.
  std::string digits(std::numeric_limits<double>::max_exponent10 + 330, '\0');
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed);
  digits.resize(static_cast<std::size_t>(result.ptr - digits.data()));
  const bool negative = digits.front() == '-';
  // The sign is put aside so that a carry can insert a new leading digit at index 0; it is put
  // back at the end even when the digits round to zero.
  if (negative) digits.erase(0, 1);
  std::size_t point = digits.find('.');
  if (point == std::string::npos) {
    point = digits.size();
    digits += '.';
  }
  digits.append(places + 1, '0');  // enough digits to cut and one to round on
  const bool round_up = digits[point + 1 + places] >= '5';
  digits.resize(places == 0 ? point : point + 1 + places);
  // The carry runs from right to left over the point. With two places 9.995 is cut to 9.99, its
  // nines turn to 0.00, and the inserted 1 makes 10.00.
  if (round_up) {
    std::size_t i = digits.size();
    while (i-- > 0) {
      if (digits[i] == '.') continue;
      if (digits[i] != '9') {
        ++digits[i];
        break;
      }
      digits[i] = '0';
      if (i == 0) digits.insert(0, 1, '1');
    }
  }
  return negative ? "-" + digits : digits;
}

// Each ill-formed stretch becomes one U+FFFD, where a stretch is the longest start of a valid
// character, or a single byte if there is none. The bytes E2 82 41 give one U+FFFD and then "A".
std::string utf8_lossy(std::string_view bytes) {
  constexpr std::string_view kReplacement = "\xef\xbf\xbd";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      // The narrowed second-byte ranges shut out overlong forms (E0, F0), surrogates (ED) and
      // values above U+10FFFF (F4).
      if (lead == 0xe0) low = 0xa0;
      if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      if (lead == 0xf0) low = 0x90;
      if (lead == 0xf4) high = 0x8f;
    }
    // `valid` counts the bytes that fit so far; it stays 0 for a byte that cannot start a
    // character.
    std::size_t valid = length == 0 ? 0 : 1;
    while (valid != 0 && valid < length && i + valid < bytes.size()) {
      auto c = static_cast<unsigned char>(bytes[i + valid]);
      if (c < (valid == 1 ? low : 0x80) || c > (valid == 1 ? high : 0xbf)) break;
      ++valid;
    }
    if (valid == length && length != 0) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out += kReplacement;
      // Advancing by at least one byte keeps the loop moving on a bad lead. The byte that broke
      // the sequence is not consumed, as it may start a character itself.
      i += std::max<std::size_t>(valid, 1);
    }
  }
  return out;
}

namespace {

// One valid character in the debug form between `quote` marks: the quote mark itself,
// the backslash and the usual controls escaped, other unprintable characters as \u{hex}.
void append_debug_character(std::string& out, UChar32 c, std::string_view utf8, char quote) {
  switch (c) {
    case U'\\': out += "\\\\"; return;
    case U'\t': out += "\\t"; return;
    case U'\r': out += "\\r"; return;
    case U'\n': out += "\\n"; return;
    case U'\0': out += "\\0"; return;
    default: break;
  }
  // Only the mark in use is escaped, so a double quote stays bare between single quotes.
  if (c == static_cast<unsigned char>(quote)) {
    out += '\\';
    out += quote;
  } else if (needs_unicode_escape(c)) {
    out += "\\u{";
    append_hex(out, static_cast<std::uint32_t>(c), 1);
    out += '}';
  } else {
    out += utf8;
  }
}

}  // namespace

// Works on any bytes: valid characters go through append_debug_character and ill-formed ones
// appear as \x escapes, so the byte FF is shown as \xff.
std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  const char* const s = text.data();
  const std::size_t length = text.size();
  std::size_t i = 0;
  while (i < length) {
    const std::size_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      // Each byte of an ill-formed sequence on its own.
      for (std::size_t k = start; k < i; ++k) {
        out += "\\x";
        append_hex(out, static_cast<unsigned char>(s[k]), 2);
      }
      continue;
    }
    append_debug_character(out, c, text.substr(start, i - start), '"');
  }
  out += '"';
  return out;
}

// `most` limits the kept bytes, not the whole result, since the note is added on top. The bytes of
// "aéb" with `most` 2 are cut at 1, inside é being no place to stop, and 3 more bytes are
// reported.
std::string excerpt(std::string_view text, std::size_t most) {
  if (text.size() <= most) return std::string(text);
  std::size_t cut = most;
  // Back to the start of a character: continuation bytes are 10xxxxxx.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
  return fmt::format("{}\u2026 ({} more bytes)", text.substr(0, cut), text.size() - cut);
}

std::string quoted_character(char32_t c) {
  char utf8[U8_MAX_LENGTH];
  std::size_t length = 0;
  UBool error = false;
  // The error flag is set for surrogates and values above U+10FFFF, which have no UTF-8 form and
  // are shown by number.
  U8_APPEND(utf8, length, sizeof utf8, static_cast<UChar32>(c), error);
  std::string out = "'";
  if (error) {
    out += "\\u{";
    append_hex(out, static_cast<std::uint32_t>(c), 1);
    out += '}';
  } else {
    append_debug_character(out, static_cast<UChar32>(c), std::string_view(utf8, length), '\'');
  }
  out += '\'';
  return out;
}

std::string_view trim(std::string_view text) {
  const char* const s = text.data();
  const std::size_t length = text.size();
  // These start values make an all-space or empty text fail first < last and return an empty view.
  // Otherwise `last` ends just behind the last non-space character, so inner spaces stay.
  std::size_t first = length;
  std::size_t last = 0;
  std::size_t i = 0;
  while (i < length) {
    const std::size_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (!is_white_space(c)) {
      first = std::min(first, start);
      last = i;
    }
  }
  return first < last ? text.substr(first, last - first) : std::string_view();
}

// The result is a suffix of the input, or an empty view if nothing but white space is found;
// callers may therefore work out the skipped length from the sizes.
std::string_view trim_start(std::string_view text) {
  const char* const s = text.data();
  const std::size_t length = text.size();
  std::size_t i = 0;
  while (i < length) {
    const std::size_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (!is_white_space(c)) return text.substr(start);
  }
  return {};
}

}  // namespace folv::core::text
