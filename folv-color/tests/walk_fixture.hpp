// A conversion context over a small document written as object texts, with the inverting mapper.
#pragma once

#include <string>
#include <vector>

#include "converter/conversion_context.hpp"
#include "image_fakes.hpp"
#include "pdf_objects.hpp"

namespace folv::color::testing {

// `objects[i]` is object i + 2 (object 1 is a catalogue).
struct Walk {
  explicit Walk(const std::vector<std::string>& objects) : document(document_of(objects)) {}

  const pdf::Object& object(std::uint32_t number) const { return object_of(document, number); }
  const pdf::Object* replacement(std::uint32_t number) const {
    auto found = converted.replacements.find(pdf::ObjectId{number, 0});
    return found == converted.replacements.end() ? nullptr : &found->second;
  }

  pdf::Document document;
  ConversionCaches caches;
  InvertingMapper mapper;
  ObjectNumbers numbers;
  ConvertedObjects converted{numbers};
  ConversionContext context{{}, {}, {}, document, caches, mapper, converted};
};

// The dictionary of an object text such as "<< /Sh1 2 0 R >>".
inline pdf::Dictionary dict_of(const std::string& text) {
  return *document_of({text}).find(pdf::ObjectId{2, 0})->as_dictionary();
}

}  // namespace folv::color::testing
