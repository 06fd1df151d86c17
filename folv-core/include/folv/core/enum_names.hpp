// The names under which an enumeration's plain values are written.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "folv/core/record.hpp"

namespace folv::core {

// Every variant of a C++ enum; of an enumeration held as a std::variant, the tags of its
// unit alternatives (an alternative with data is more than a name can say). In the
// order of the enumeration's table.
template <class E>
std::vector<std::string> plain_value_names() {
  std::vector<std::string> names;
  if constexpr (std::is_enum_v<E>) {
    for (const auto& v : Enum<E>::variants) names.emplace_back(v.name);
  } else {
    rec::apply(
        [&](const auto&... alt) {
          ((std::remove_cvref_t<decltype(alt)>::kind == rec::AltKind::Unit ? (void)names.emplace_back(alt.tag)
                                                                           : (void)0),
           ...);
        },
        Enum<E>::variants);
  }
  return names;
}

}  // namespace folv::core
