// Strict JSON text reading into the value tree, and the compact and pretty writers.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace folv::core {

// The value tree: objects iterate keys in byte order, a repeated key keeps its last value.
using Json = nlohmann::json;

// Where reading stopped in a text: the line counts from 1, the column is the number of
// bytes of that line consumed when the error was raised.
struct TextPosition {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

// A JSON reading or writing error: the message and, for errors found in text, the position.
struct JsonError {
  std::string text;
  std::optional<TextPosition> position;

  // "{text}" or "{text} at line {} column {}".
  std::string message() const;
  friend bool operator==(const JsonError&, const JsonError&) = default;
};

// What reading does with a key that an object repeats: keep its last value, or refuse it
// ("duplicate field `{key}`" at the repeated key).
enum class RepeatedKeys { KeepLast, Refuse };

// The text of a refused repeated key or field.
std::string duplicate_key_text(std::string_view key);

// Parses one JSON document. Numbers with a fraction or exponent are floats, "-0" is
// -0.0, integers beyond 64 bits become floats; arrays and objects nest at most 127 deep.
std::expected<Json, JsonError> parse_json(std::string_view text, RepeatedKeys keys = RepeatedKeys::KeepLast);

// Reads JSON text piece by piece, for readers that read a document straight from its
// text (the streaming mode): they walk an object's members or an array's elements
// themselves and read each value whole. Errors carry the position where reading stopped;
// the syntax rules and messages are those of parse_json.
class JsonTextReader {
 public:
  explicit JsonTextReader(std::string_view text, RepeatedKeys keys = RepeatedKeys::KeepLast) : s_(text), keys_(keys) {}

  // One whole value, after any white space; its objects' repeated keys as the reader says.
  std::expected<Json, JsonError> value();
  // One whole value, as `value` reads it, when its text spans at most `most_bytes`; none when
  // it is longer, the reader then standing at the value's start. Only the first
  // `most_bytes` + 1 bytes of the value are read, so a huge string, number or nesting costs
  // no more than the bound.
  std::expected<std::optional<Json>, JsonError> value_within(std::size_t most_bytes);
  // Only white space may follow: else "trailing characters".
  std::expected<void, JsonError> end();
  // The first byte of the next value, after white space, left unconsumed.
  std::expected<char, JsonError> peek_value();

  // Walking an object whose '{' is the next byte: `next_key` gives each member's key
  // (`first` for the first member), or none once it has consumed the closing '}';
  // `colon` then reads the ':' before the member's value.
  std::expected<void, JsonError> begin_object();
  std::expected<std::optional<std::string>, JsonError> next_key(bool first);
  std::expected<void, JsonError> colon();
  // Walking an array whose '[' is the next byte: true before each element, false once
  // the closing ']' has been consumed.
  std::expected<void, JsonError> begin_array();
  std::expected<bool, JsonError> next_element(bool first);

  // Where reading stands: the bytes consumed so far.
  TextPosition position() const { return position_of(i_); }
  // An error raised here, or one about the next byte (counted as consumed).
  JsonError error(std::string_view text) const { return {std::string(text), position_of(i_)}; }
  JsonError peek_error(std::string_view text) const;

 private:
  TextPosition position_of(std::size_t index) const;
  bool at_end() const { return i_ >= s_.size(); }
  unsigned char peek() const { return static_cast<unsigned char>(s_[i_]); }
  unsigned char peek_or_null() const { return at_end() ? 0 : peek(); }
  void skip_whitespace();
  std::expected<void, JsonError> enter();
  std::expected<void, JsonError> ident(std::string_view rest);
  std::expected<Json, JsonError> array();
  std::expected<Json, JsonError> object();
  std::expected<std::uint16_t, JsonError> hex_escape();
  std::expected<void, JsonError> unicode_escape(std::string& out);
  std::expected<std::string, JsonError> string();
  std::expected<Json, JsonError> number(bool positive);

  std::string_view s_;
  RepeatedKeys keys_;
  std::size_t i_ = 0;
  int depth_ = 128;  // nesting levels left
};

// Compact text of a value tree (keys in the tree's order, floats in the JSON layout).
std::string write_json(const Json& value);
// Two-space indented text of a value tree.
std::string write_json_pretty(const Json& value);
// The same indented layout for a compact JSON text, keeping its key order: the pretty
// form of a record, whose text has its keys in declaration order.
std::string indent_json(std::string_view compact);

// Appends a JSON string literal with the system's escapes.
void append_json_string(std::string& out, std::string_view text);

}  // namespace folv::core
