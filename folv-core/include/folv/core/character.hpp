// A single Unicode character (one scalar value) in the JSON form: a string that holds
// exactly that one character.
#pragma once

#include <string>

#include "folv/core/record.hpp"

namespace folv::core {

namespace detail {
void write_character(std::string& out, char32_t c);
void debug_character(std::string& out, char32_t c);
ReadResult<char32_t> read_character(const Json& v);
}  // namespace detail

template <>
struct Codec<char32_t> {
  static void write(std::string& out, char32_t c) { detail::write_character(out, c); }
  static void debug(std::string& out, char32_t c) { detail::debug_character(out, c); }
  static ReadResult<char32_t> read(const Json& v, ReadContext) { return detail::read_character(v); }
};

}  // namespace folv::core
