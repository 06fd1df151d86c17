// Trailer keys that describe a cross-reference section rather than the document.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace folv::pdf {

inline bool is_cross_reference_key(std::string_view key) {
  static constexpr std::array<std::string_view, 9> kKeys = {"Size",  "Prev",   "XRefStm", "Type",       "W",
                                                            "Index", "Length", "Filter",  "DecodeParms"};
  return std::find(kKeys.begin(), kKeys.end(), key) != kKeys.end();
}

}  // namespace folv::pdf
