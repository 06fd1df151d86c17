/*
 * Guards the walk over a page's indirect objects and makes the labels its errors carry. enterable
 * resolves a reference against the document and refuses a target that is already in `visiting` or
 * would exceed the nesting limit; the member version passes its own document and list to the free
 * one. Neither adds the id to `visiting`: that stays with the caller.
 */
#include "converter/conversion_context.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "folv/core/text.hpp"

namespace folv::color {

bool ConversionContext::is_visiting(pdf::ObjectId id) const {
  return std::find(visiting.begin(), visiting.end(), id) != visiting.end();
}

std::expected<pdf::Resolved, ConvertError> ConversionContext::enterable(const pdf::Object& reference) const {
  return color::enterable(document, visiting, reference);
}

std::expected<pdf::Resolved, ConvertError> enterable(const pdf::Document& document,
                                                     const std::vector<pdf::ObjectId>& visiting,
                                                     const pdf::Object& reference) {
  auto malformed = [](std::string text) { return std::unexpected(ConvertError::malformed(std::move(text))); };
  auto resolved = document.resolve(reference);
  if (!resolved) return malformed(fmt::format("reference does not resolve: {}", resolved.error().text()));
  if (!resolved->id) return malformed("reference without a target id");
  const pdf::ObjectId id = *resolved->id;
  if (std::find(visiting.begin(), visiting.end(), id) != visiting.end()) {
    return malformed(fmt::format("{} contains itself", object_label(id)));
  }
  // With the limit at 32, a list of 31 ids still admits one more and a list of 32 admits none.
  if (visiting.size() >= kNestingLimit) {
    return malformed(fmt::format("object nesting deeper than {} at {}", kNestingLimit, object_label(id)));
  }
  return *resolved;
}

std::string object_label(pdf::ObjectId id) { return fmt::format("object {} {}", id.number, id.generation); }

ConvertError with_object_context(ConvertError error, pdf::ObjectId id) {
  return with_context(std::move(error), object_label(id));
}

std::string name_text(std::string_view bytes) { return core::text::utf8_lossy(bytes); }

}  // namespace folv::color
