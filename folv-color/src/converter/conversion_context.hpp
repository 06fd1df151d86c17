// The state of the colour conversion of one embedded page, which every converter of the walk
// over its resources receives.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "converter/color_mapper.hpp"
#include "spaces/color_space.hpp"
#include "converter/conversion_caches.hpp"
#include "converter/converted_objects.hpp"
#include "folv/color/convert_error.hpp"
#include "folv/pdf/document.hpp"
#include "folv/pdf/object.hpp"

namespace folv::color {

// At most this many indirect objects are under conversion at once.
inline constexpr std::size_t kNestingLimit = 32;

struct NamedSpaceEntry {
  std::string key;   // the /ColorSpace key's bytes as stored
  std::string name;  // those bytes as UTF-8, invalid sequences replaced
  PdfColorSpace space;
};

// One resource dictionary whose content is being rewritten.
struct ResourceScope {
  std::vector<NamedSpaceEntry> named_spaces;  // in /ColorSpace order
  // The /ColorSpace dictionary as the resource conversion left it; none without one.
  std::optional<pdf::Dictionary> color_spaces;
  // Names that rewritten content (its kept inline images) still refers to.
  std::set<std::string> kept_names;
  // A Type 3 glyph beginning with d1 was met: its colour comes from the content that shows it.
  bool uncoloured_glyphs = false;
};

struct ConversionContext {
  std::vector<pdf::ObjectId> visiting;
  std::vector<std::string> extra_xobjects;
  std::vector<ResourceScope> scopes;  // innermost last
  const pdf::Document& document;
  ConversionCaches& caches;
  ColorMapper& mapper;
  ConvertedObjects& converted;
  // Where large converted images go; none: they are held.
  std::shared_ptr<pdf::Spool> spool;

  bool is_visiting(pdf::ObjectId id) const;
  // The object `reference` names, with its id, refused when it has no id, is being visited
  // already, or lies deeper than the nesting limit.
  std::expected<pdf::Resolved, ConvertError> enterable(const pdf::Object& reference) const;
};

// The object `reference` names, with its id, refused when it has no id, is in `visiting`
// already, or lies deeper than the nesting limit: "reference does not resolve: {}",
// "reference without a target id", "{} contains itself", "object nesting deeper than {} at {}".
std::expected<pdf::Resolved, ConvertError> enterable(const pdf::Document& document,
                                                     const std::vector<pdf::ObjectId>& visiting,
                                                     const pdf::Object& reference);

// Kept (none) or the object that takes the converted object's place.
using WalkResult = std::expected<std::optional<pdf::Object>, ConvertError>;

// "object 12 0".
std::string object_label(pdf::ObjectId id);
// The error behind the label of `id`.
ConvertError with_object_context(ConvertError error, pdf::ObjectId id);
// Name bytes as text, invalid UTF-8 sequences replaced by U+FFFD.
std::string name_text(std::string_view bytes);

}  // namespace folv::color
