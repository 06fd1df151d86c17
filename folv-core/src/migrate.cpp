/*
 * Edits single values of a parsed JSON document in place. Each migration returns true when it
 * replaced something, and leaves a document without the expected members or types as it was.
 */
#include "folv/core/migrate.hpp"

#include "folv/core/id.hpp"
#include "folv/core/text.hpp"

namespace folv::core {

namespace {

// The value under `key` of an object, or nullptr.
Json* member(Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

bool migrate_output_profile_id(Json& document) {
  Json* color = member(document, "color");
  Json* profile = color ? member(*color, "output_profile") : nullptr;
  // Only a string that parses as a Ulid is replaced, so a second run changes nothing and returns
  // false.
  if (!profile || !profile->is_string() || !Ulid::parse(profile->get_ref<const std::string&>())) return false;
  *profile = "coated-fogra39";
  return true;
}

bool migrate_page_range_all(Json& document) {
  Json* inputs = member(document, "inputs");
  if (!inputs || !inputs->is_array()) return false;
  bool changed = false;
  for (Json& input : *inputs) {
    Json* range = member(input, "page_range");
    // Trimming lets " all " match too, while an already empty string stays as it is.
    if (!range || !range->is_string() || text::trim(range->get_ref<const std::string&>()) != "all") continue;
    *range = "";
    changed = true;
  }
  return changed;
}

}  // namespace folv::core
