// The array form of a record's text: every record object becomes the array of its values
// in declaration order (an internally tagged one keeps its tag first); the one-key
// objects of externally tagged variants stay objects, the fields of a struct variant too.
#pragma once

#include <cctype>
#include <string>

#include <nlohmann/json.hpp>

namespace folv::project::testing {

inline nlohmann::ordered_json array_form(const nlohmann::ordered_json& v) {
  if (v.is_array()) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& e : v) out.push_back(array_form(e));
    return out;
  }
  if (!v.is_object()) return v;
  if (v.size() == 1 && std::isupper(static_cast<unsigned char>(v.begin().key()[0]))) {
    const auto& data = v.begin().value();
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out[v.begin().key()] = data.is_object() ? data : array_form(data);
    return out;
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& [key, value] : v.items()) out.push_back(array_form(value));
  return out;
}

// The array form of a compact record text (keys in declaration order).
inline std::string array_form_text(const std::string& compact) {
  return array_form(nlohmann::ordered_json::parse(compact)).dump();
}

}  // namespace folv::project::testing
