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

}  // namespace folv::color::testing
