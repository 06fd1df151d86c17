/*
 * Builds a small document in memory: the ids of the page tree root and the catalog are fixed first
 * so that other objects can refer to them, and the root itself is stored last, once its kids are
 * known.
 */
#include "fixtures.hpp"

#include <fmt/format.h>

namespace folv::pdf::testing {

Document make_document(int pages) {
  Document document;
  ObjectId root{1, 0};
  ObjectId catalog{2, 0};
  // Stored before the first add(), which numbers from the highest id in use: content and pages
  // then start at 3 and cannot take number 1, kept for the root.
  document.set(catalog, Dictionary{{"Type", Object::name("Catalog")}, {"Pages", Object(root)}});
  document.trailer.set("Root", Object(catalog));
  Array kids;
  for (int i = 0; i < pages; ++i) {
    // The grey repeats after ten pages: pages 1 and 11 both get 0.0.
    std::string content = fmt::format("0.{} g 20 20 160 60 re f\n", i % 10);
    ObjectId stream = document.add(Stream::make({}, content));
    Dictionary page{
        {"Type", Object::name("Page")},
        {"Parent", Object(root)},
        {"MediaBox", Array{Object::integer(0), Object::integer(0), Object::integer(200), Object::integer(100)}},
        {"Contents", Object(stream)}};
    kids.push_back(Object(document.add(std::move(page))));
  }
  document.set(
      root, Dictionary{{"Type", Object::name("Pages")}, {"Kids", std::move(kids)}, {"Count", Object::integer(pages)}});
  return document;
}

}  // namespace folv::pdf::testing
