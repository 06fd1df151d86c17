// The one home of the system's number and text layouts. Nothing else formats floats.
#pragma once

#include <string>
#include <string_view>

namespace folv::core::text {

// Shortest round-trip digits, never an exponent, no ".0" on integral values:
// 612, 0.5, 0.00001, "NaN", "inf", "-inf", "-0".
std::string display(double value);
std::string display(float value);

// The same digits with ".0" on integral values; exponent form from 1e16 and
// below 1e-4: "612.0", "1e16", "1.5e16", "1e-5", "NaN", "inf".
std::string debug(double value);
std::string debug(float value);

// The JSON float layout: plain decimals with at least one fraction digit for
// decimal exponents -5..15, else "1e+16", "1.5e+17", "1e-6"; "-0.0"; a
// non-finite value is "null". The float overloads use the shortest digits of the 32-bit value.
std::string json_float(double value);
std::string json_float(float value);
void append_json_float(std::string& out, double value);
void append_json_float(std::string& out, float value);

// Fixed decimals, rounded half to even on the exact binary value: fixed(0.125, 2) == "0.12".
std::string fixed(double value, int decimals);
// The same, appended to `out`.
void append_fixed(std::string& out, double value, int decimals);

// The quoted debug form of a text: "\"a\\\"b\"". Escapes \" \\ \t \r \n \0, writes
// every non-printable character and every grapheme extender as \u{hex} (lower-case
// hex, no leading zeros); a byte that is not part of valid UTF-8 as \xNN.
std::string quoted(std::string_view text);

// The same form for one character between single quotes: '\'' for a single quote, a
// double quote as it is: quoted_character(U'中') == "'中'".
std::string quoted_character(char32_t c);

// At most `most` bytes of `text` (cut at a character's start), for an error that quotes
// input: what is cut off is told by its size, "1,2,3… (1999993 more bytes)".
inline constexpr std::size_t kQuotedInputBytes = 200;
std::string excerpt(std::string_view text, std::size_t most = kQuotedInputBytes);

// The bytes as UTF-8, each maximal invalid subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The text without the characters of the Unicode White_Space property at either end.
std::string_view trim(std::string_view text);
// The text without the White_Space characters at its start.
std::string_view trim_start(std::string_view text);

}  // namespace folv::core::text
