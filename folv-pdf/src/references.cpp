#include "folv/pdf/references.hpp"

namespace folv::pdf {

void collect_references(const Object& object, std::vector<ObjectId>& out) {
  if (auto id = object.as_reference()) {
    out.push_back(*id);
  } else if (const Array* array = object.as_array()) {
    for (const Object& element : *array) collect_references(element, out);
  } else if (const Dictionary* dict = object.as_dictionary()) {
    for (const auto& entry : *dict) collect_references(entry.value, out);
  } else if (const Stream* stream = object.as_stream()) {
    for (const auto& entry : stream->dict) collect_references(entry.value, out);
  }
}

}  // namespace folv::pdf
