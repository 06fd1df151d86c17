/*
 * Parses one value of an inline image's dictionary from content-stream text into a ContentValue,
 * and prints such values for debugging. A loop with its own stack handles arrays and dictionaries
 * and hands everything else to the scalar readers for strings, names and bare words. Each reader
 * returns the value with the position just after it, and the loop goes on from there until the
 * outermost value is complete. Malformed text ends the parse with an error, without a partial
 * value.
 */
#include "content/content_value.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "content/byte_classes.hpp"
#include "folv/core/text.hpp"

namespace folv::color {
namespace {

std::unexpected<ConvertError> malformed_value(std::string text) {
  return std::unexpected(ConvertError::malformed(std::move(text)));
}

using ParsedValue = std::expected<std::pair<ContentValue, std::size_t>, ConvertError>;

// May return the end of the input, so the caller must test the position before reading a byte.
std::size_t skip_white(std::string_view bytes, std::size_t at) {
  while (at < bytes.size() && is_pdf_white(bytes[at])) ++at;
  return at;
}

// "Real(2.0)", "Real(1e-5)": the debug layout of core::text.
struct DebugOf {
  std::string operator()(ContentValue::Null) const { return "Null"; }
  std::string operator()(bool b) const { return fmt::format("Bool({})", b); }
  std::string operator()(std::int64_t i) const { return fmt::format("Int({})", i); }
  std::string operator()(double d) const { return fmt::format("Real({})", core::text::debug(d)); }
  std::string operator()(const ContentValue::Name& n) const {
    return fmt::format("Name({})", core::text::quoted(n.text));
  }
  std::string operator()(const ContentValue::Str& s) const {
    std::vector<int> bytes;
    // Goes through an unsigned byte into an int, so that byte 0xE9 prints as 233, not as -23 or as
    // a character.
    for (char c : s.bytes) bytes.push_back(static_cast<std::uint8_t>(c));
    return fmt::format("Str([{}])", fmt::join(bytes, ", "));
  }
  std::string operator()(const ContentValue::Array& a) const {
    std::vector<std::string> items;
    // Calls itself for nested values. For parsed values the depth is bounded by
    // kContentValueDepthLimit.
    for (const ContentValue& item : a.items) items.push_back(content_value_debug(item));
    return fmt::format("Array([{}])", fmt::join(items, ", "));
  }
  std::string operator()(const ContentValue::Dict& d) const {
    std::vector<std::string> entries;
    for (const auto& [key, value] : d.entries)
      entries.push_back(core::text::quoted(key) + ": " + content_value_debug(value));
    return fmt::format("Dict({{{}}})", fmt::join(entries, ", "));
  }
  std::string operator()(ContentValue::Ref) const { return "Ref"; }
};

// Tries the keywords first, then an integer, then a real. None means the word is no value at all.
std::optional<ContentValue> word_value(const std::string& text) {
  if (text == "true") return ContentValue{true};
  if (text == "false") return ContentValue{false};
  if (text == "null") return ContentValue{ContentValue::Null{}};
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (!digits.empty() && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    std::string_view number = text;
    // from_chars accepts a leading minus but no plus, so the plus is removed: "+8" gives Int 8 and
    // "-3" goes in as it stands.
    if (number[0] == '+') number.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // An integer too large for 64 bits falls through and is read as a real: 9223372036854775808,
    // one above the maximum, becomes a Real.
    if (error == std::errc() && end == number.data() + number.size()) return ContentValue{value};
  }
  // A decimal floating-point text, or inf, infinity and nan in any case; read without the locale.
  std::string_view number = text;
  if (!number.empty() && number[0] == '+') number.remove_prefix(1);
  if (number.empty() || number[0] == '+' || (number[0] == '-' && number.substr(1).starts_with('+')))
    return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The whole word must be used up, so "12ab" is refused although from_chars reads 12 from it. A
  // real out of range, such as 1e999, is refused too.
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return ContentValue{value};
}

ParsedValue literal_string(std::string_view bytes, std::size_t at) {
  std::string out;
  // Counts the open parentheses, including the one at the start. Balanced inner pairs belong to
  // the text: "(a(b)c)" gives "a(b)c", and only the last ")" brings the depth to 0.
  int depth = 1;
  for (++at; at < bytes.size(); ++at) {
    const char c = bytes[at];
    if (c == '\\') {
      if (++at == bytes.size()) break;
      out += bytes[at];
    } else if (c == '(') {
      ++depth;
      out += c;
    } else if (c == ')') {
      if (--depth == 0) return std::pair{ContentValue{ContentValue::Str{std::move(out)}}, at + 1};
      out += c;
    } else {
      out += c;
    }
  }
  return malformed_value("unterminated string in inline image");
}

ParsedValue hex_string(std::string_view bytes, std::size_t at) {
  std::vector<std::uint8_t> digits;
  for (++at; at < bytes.size(); ++at) {
    const char c = bytes[at];
    if (c == '>') {
      // An odd digit count gets a final 0, as PDF defines: "<486>" has digits 4, 8, 6 and 0 and
      // gives the bytes 0x48 and 0x60.
      if (digits.size() % 2 != 0) digits.push_back(0);
      return std::pair{ContentValue{ContentValue::Str{pack_hex_digits(digits)}}, at + 1};
    }
    // White space may stand anywhere between the digits, even inside a pair.
    if (is_pdf_white(c)) continue;
    const int digit = hex_digit_value(c);
    if (digit < 0) return malformed_value("bad hex digit in inline image");
    digits.push_back(static_cast<std::uint8_t>(digit));
  }
  return malformed_value("unterminated hex string in inline image");
}

// A value that holds no other value, at `at` (white space skipped already).
ParsedValue scalar(std::string_view bytes, std::size_t at) {
  // Reads a byte at once, so the position must lie inside the input; parse_at checks that
  // beforehand. It also handles "<<" first, so a "<" here starts a hex string.
  switch (bytes[at]) {
    case '(': return literal_string(bytes, at);
    case '/': {
      const auto [run, end] = scan_regular_run(bytes, at + 1);
      return std::pair{ContentValue{ContentValue::Name{core::text::utf8_lossy(run)}}, end};
    }
    case '<': return hex_string(bytes, at);
    default: break;
  }
  const auto [run, end] = scan_regular_run(bytes, at);
  // Reached on a delimiter that starts no value, such as a stray "]", or the ">>" that comes where
  // a key still lacks its value.
  if (run.empty()) return malformed_value("unexpected delimiter in inline image value");
  const std::string text = core::text::utf8_lossy(run);
  auto value = word_value(text);
  if (!value) return malformed_value(fmt::format("unreadable inline image value {}", core::text::quoted(text)));
  return std::pair{std::move(*value), end};
}

// An array or dictionary still open, with the key read for its next entry.
struct OpenValue {
  ContentValue value;
  std::optional<std::string> key;
};

// Arrays and dictionaries are kept on a stack of their own, so that nesting costs no
// call depth; it is bounded all the same.
ParsedValue parse_at(std::string_view bytes, std::size_t position) {
  // The innermost open value is last. An empty stack means that the next finished value is the
  // result.
  std::vector<OpenValue> open;
  std::size_t at = position;
  while (true) {
    at = skip_white(bytes, at);
    if (at >= bytes.size()) return malformed_value("inline image value ends early");
    std::optional<ContentValue> done;
    // Tested before the scalar readers, since a single "<" opens a hex string. At the last byte
    // substr gives one character and the test is simply false.
    const bool opens_dict = bytes.substr(at, 2) == "<<";
    if (bytes[at] == '[' || opens_dict) {
      // Checked before the push, so 500 levels are accepted and opening the 501st is refused.
      if (open.size() >= kContentValueDepthLimit) {
        return malformed_value(
            fmt::format("inline image value nests arrays and dictionaries deeper than {}", kContentValueDepthLimit));
      }
      open.push_back({opens_dict ? ContentValue{ContentValue::Dict{}} : ContentValue{ContentValue::Array{}}, {}});
      at += opens_dict ? 2 : 1;
      continue;
    }
    const bool in_array = !open.empty() && std::holds_alternative<ContentValue::Array>(open.back().value.value);
    // A dictionary can close only between entries. For "<</W>>" the key is still waiting, so ">>"
    // is not taken as the end and the scalar reader refuses it.
    const bool in_dict = !open.empty() && !in_array && !open.back().key;
    if ((in_array && bytes[at] == ']') || (in_dict && bytes.substr(at, 2) == ">>")) {
      done = std::move(open.back().value);
      open.pop_back();
      at += in_array ? 1 : 2;
    } else {
      auto value = scalar(bytes, at);
      if (!value) return value;
      done = std::move(value->first);
      at = value->second;
    }
    // A finished value goes to its parent or, with none open, is returned. In "<</W 8>>" the name
    // W becomes the key, 8 completes the entry, and ">>" finishes the dictionary with the stack
    // empty.
    if (open.empty()) return std::pair{std::move(*done), at};
    OpenValue& parent = open.back();
    if (auto* array = std::get_if<ContentValue::Array>(&parent.value.value)) {
      array->items.push_back(std::move(*done));
    } else if (!parent.key) {
      // Any finished value can arrive here, a nested array included, but only a name may be a key.
      auto* name = std::get_if<ContentValue::Name>(&done->value);
      if (name == nullptr) return malformed_value("inline image dictionary key is not a name");
      parent.key = std::move(name->text);
    } else {
      std::get<ContentValue::Dict>(parent.value.value).entries.emplace_back(std::move(*parent.key), std::move(*done));
      // A moved-from optional still counts as set, so it must be cleared or the next key would be
      // taken for a value.
      parent.key.reset();
    }
  }
}

}  // namespace

std::string content_value_debug(const ContentValue& value) { return std::visit(DebugOf{}, value.value); }

std::string pack_hex_digits(const std::vector<std::uint8_t>& digits) {
  std::string bytes;
  bytes.reserve(digits.size() / 2);
  // Each digit must be 0 to 15; 4 and 8 give 4 * 16 + 8 = 72. A last digit without a partner is
  // left out, so callers pad first.
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) bytes += static_cast<char>(digits[i] * 16 + digits[i + 1]);
  return bytes;
}

std::pair<std::string_view, std::size_t> scan_regular_run(std::string_view bytes, std::size_t position) {
  std::size_t end = position;
  while (end < bytes.size() && !is_pdf_white(bytes[end]) && !is_pdf_delimiter(bytes[end])) ++end;
  // The end is where the run stops, on the white space or delimiter itself, which is not consumed.
  return {bytes.substr(position, end - position), end};
}

std::expected<std::pair<ContentValue, std::size_t>, ConvertError> parse_content_value(std::string_view bytes,
                                                                                      std::size_t position) {
  return parse_at(bytes, position);
}

}  // namespace folv::color
