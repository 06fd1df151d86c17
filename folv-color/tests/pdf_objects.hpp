// Documents for the tests, written as the text of their objects and read back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "folv/pdf/reader.hpp"
#include "pdf_file.hpp"

namespace folv::color::testing {

// A stream object's text with its /Length: `dict` is the inside of the dictionary.
inline std::string stream_text(std::string_view dict, std::string_view data) {
  return fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", dict, data.size(), data);
}

// Object 1 is a catalogue; `objects[i]` becomes object i + 2.
inline pdf::Document document_of(const std::vector<std::string>& objects) {
  std::vector<std::string> all = {"<< /Type /Catalog >>"};
  all.insert(all.end(), objects.begin(), objects.end());
  return pdf::parse_document(pdf::testing::pdf_from_objects(all), "test").value();
}

inline const pdf::Object& object_of(const pdf::Document& document, std::uint32_t number) {
  return *document.find(pdf::ObjectId{number, 0});
}

// Objects `first` to `first` + 15 each stitching the next object eight times, then a ramp
// from 0 to 1: as a tree, 8^16 functions, which a reader must share to read at all.
inline std::vector<std::string> stitched_chain(int first) {
  std::vector<std::string> objects;
  for (int n = first; n < first + 16; ++n) {
    std::string entries;
    for (int i = 0; i < 8; ++i) entries += fmt::format("{} 0 R ", n + 1);
    objects.push_back(
        fmt::format("<< /FunctionType 3 /Domain [0 1] /Functions [{}] /Bounds [0.125 0.25 0.375 0.5 "
                    "0.625 0.75 0.875] /Encode [0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1] >>",
                    entries));
  }
  objects.push_back("<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>");
  return objects;
}

}  // namespace folv::color::testing
