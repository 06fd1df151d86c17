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

// Parses one JSON document. Numbers with a fraction or exponent are floats, "-0" is
// -0.0, integers beyond 64 bits become floats; arrays and objects nest at most 127 deep.
std::expected<Json, JsonError> parse_json(std::string_view text);

// Compact text of a value tree (keys in the tree's order, floats in the JSON layout).
std::string write_json(const Json& value);
// Two-space indented text of a value tree.
std::string write_json_pretty(const Json& value);

// Appends a JSON string literal with the system's escapes.
void append_json_string(std::string& out, std::string_view text);

}  // namespace folv::core
