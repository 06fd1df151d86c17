// A fixed number of values of one type (a CMYK colour, a dash pattern) in the JSON form:
// an array of exactly that many elements.
#pragma once

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <string>

#include "folv/core/record.hpp"

namespace folv::core {

template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
  static void write(std::string& out, const std::array<T, N>& v) {
    out += '[';
    for (std::size_t i = 0; i < N; ++i) {
      if (i) out += ',';
      write_text(out, v[i]);
    }
    out += ']';
  }
  static void debug(std::string& out, const std::array<T, N>& v) {
    out += '[';
    for (std::size_t i = 0; i < N; ++i) {
      if (i) out += ", ";
      write_debug(out, v[i]);
    }
    out += ']';
  }
  static ReadResult<std::array<T, N>> read(const Json& v, ReadContext c) {
    const std::string expected = fmt::format("an array of length {}", N);
    if (!v.is_array()) return std::unexpected(read_error::invalid_type(read_error::found(v), expected));
    // The elements in order: a bad one is reported before an array that ends too early.
    std::array<T, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
      if (i == v.size()) return std::unexpected(read_error::invalid_length(i, expected));
      auto element = read_json<T>(v[i], c);
      if (!element) return std::unexpected(std::move(element.error()));
      out[i] = std::move(*element);
    }
    if (v.size() > N) {
      return std::unexpected(
          read_error::invalid_length(v.size(), c.buffered ? read_error::in_sequence(N) : "fewer elements in array"));
    }
    return out;
  }
};

}  // namespace folv::core
