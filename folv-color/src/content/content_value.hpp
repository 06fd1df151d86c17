// One value of an inline image's dictionary, parsed from its content-stream text.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "folv/color/convert_error.hpp"

namespace folv::color {

struct ContentValue {
  struct Null {
    friend bool operator==(Null, Null) = default;
  };
  struct Name {
    std::string text;  // without the slash
    friend bool operator==(const Name&, const Name&) = default;
  };
  struct Str {
    std::string bytes;
    friend bool operator==(const Str&, const Str&) = default;
  };
  struct Array {
    std::vector<ContentValue> items;
    friend bool operator==(const Array&, const Array&) = default;
  };
  // Entries in the order read, duplicates kept.
  struct Dict {
    std::vector<std::pair<std::string, ContentValue>> entries;
    friend bool operator==(const Dict&, const Dict&) = default;
  };
  // An indirect reference or a stream met where a value was wanted.
  struct Ref {
    friend bool operator==(Ref, Ref) = default;
  };

  // Null, Bool, Int, Real, Name, Str, Array, Dict, Ref.
  std::variant<Null, bool, std::int64_t, double, Name, Str, Array, Dict, Ref> value;

  // Same case and equal payload: reals by float equality (NaN equals nothing, 0.0 equals
  // −0.0), texts and bytes exactly, arrays and dictionaries element by element in order.
  friend bool operator==(const ContentValue&, const ContentValue&) = default;
};

// "Int(-3)", "Real(0.5)", "Name(\"DeviceRGB\")", "Str([104, 105])", "Dict({\"W\": Int(8)})".
std::string content_value_debug(const ContentValue& value);

// The digits two at a time, the first in the high half of each byte; an even count.
std::string pack_hex_digits(const std::vector<std::uint8_t>& digits);

// The run of regular bytes (neither white space nor delimiter) from `position`, possibly empty.
std::pair<std::string_view, std::size_t> scan_regular_run(std::string_view bytes, std::size_t position);

// Arrays and dictionaries nest at most this deep in one value, as in the PDF reader.
inline constexpr std::size_t kContentValueDepthLimit = 500;

// One value from `position`, and the position after it.
std::expected<std::pair<ContentValue, std::size_t>, ConvertError> parse_content_value(std::string_view bytes,
                                                                                      std::size_t position);

}  // namespace folv::color
