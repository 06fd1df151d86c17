/*
 * Tells whether an object is among those being visited, and turns object numbers and name bytes
 * into text for errors.
 */
#include "folv/color/conversion_context.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "folv/core/text.hpp"

namespace folv::color {

bool ConversionContext::is_visiting(pdf::ObjectId id) const {
  return std::find(visiting.begin(), visiting.end(), id) != visiting.end();
}

// Number 12 with generation 0 gives "object 12 0".
std::string object_label(pdf::ObjectId id) { return fmt::format("object {} {}", id.number, id.generation); }

ConvertError with_object_context(ConvertError error, pdf::ObjectId id) {
  return with_context(std::move(error), object_label(id));
}

std::string name_text(std::string_view bytes) { return core::text::utf8_lossy(bytes); }

}  // namespace folv::color
