/*
 * Sends the entries of a resource category through the converter named by a Category constant. A
 * directly held value is replaced in a copy of the dictionary, while a referenced one goes through
 * visit, which leaves the reference and records the replacement under the object's id. The record
 * lives in the context, so a later use of a replaced object can skip the work. Objects whose
 * result depends on the surrounding resources are converted again, and record_use checks that the
 * results agree.
 */
#include "content/resource_walk.hpp"

#include <fmt/format.h>

#include "content/ext_g_state.hpp"
#include "content/pattern_resource.hpp"
#include "content/type3_font.hpp"

namespace folv::color {
namespace {

bool has_resources(const pdf::Object& object) {
  const pdf::Dictionary* dict = object.as_dictionary();
  return dict != nullptr && dict->contains("Resources");
}

// A font dictionary without /Resources takes its glyph colours from where it is used.
bool font_depends_on_use(const pdf::Document&, const pdf::Object& font) {
  return font.as_dictionary() != nullptr && !has_resources(font);
}

// A graphics state whose soft-mask group or Type 3 font takes its colours from the resources
// it is used under is converted at every use, even once recorded.
bool ext_gstate_depends_on_use(const pdf::Document& document, const pdf::Object& state) {
  // Follows the references far enough to see whether the soft-mask group or the font has its own
  // /Resources. Whatever cannot be resolved or has another type counts as not depending on the
  // use.
  const pdf::Dictionary* dict = state.as_dictionary();
  if (dict == nullptr) return false;
  if (const pdf::Object* smask = dict->get("SMask")) {
    auto mask = document.resolve(*smask);
    const pdf::Dictionary* mask_dict = mask ? mask->object->as_dictionary() : nullptr;
    if (const pdf::Object* group = mask_dict ? mask_dict->get("G") : nullptr) {
      auto form = document.resolve(*group);
      if (form && form->object->as_stream() != nullptr && !form->object->as_stream()->dict.contains("Resources")) {
        return true;
      }
    }
  }
  if (const pdf::Object* fonts = dict->get("Font")) {
    auto array = document.resolve(*fonts);
    const pdf::Array* list = array ? array->object->as_array() : nullptr;
    if (list != nullptr && !list->empty()) {
      // The /Font entry of a graphics state is an array of a font and its size, so the font is the
      // first element.
      auto font = document.resolve(list->front());
      const pdf::Dictionary* font_dict = font ? font->object->as_dictionary() : nullptr;
      const pdf::Object* subtype = font_dict ? font_dict->get("Subtype") : nullptr;
      if (subtype != nullptr && subtype->as_name() == "Type3" && !font_dict->contains("Resources")) return true;
    }
  }
  return false;
}

// Used for glyph procedures: each reference to one is converted again under the colour spaces
// passed in, and the result compared with the recorded one.
bool always_depends(const pdf::Document&, const pdf::Object&) { return true; }
bool never_depends(const pdf::Document&, const pdf::Object&) { return false; }

// One category: its word in messages, its converter, and when a recorded object must still be
// converted again (its result depends on where it is used).
struct Category {
  std::string_view word;
  WalkResult (*convert)(ConversionContext&, const pdf::Object&, const NamedColorSpaces&);
  // Asked only for an object that already has a recorded replacement; one without is converted in
  // either case.
  bool (*depends_on_use)(const pdf::Document&, const pdf::Object&);
};

// Adapts the shading converter to the signature Category expects. The named colour spaces are
// dropped, so they cannot influence the result, which is what allows never_depends for this
// category; the pattern adapter below works the same way.
WalkResult shading(ConversionContext& context, const pdf::Object& object, const NamedColorSpaces&) {
  return convert_shading_resource(context, object);
}
WalkResult pattern(ConversionContext& context, const pdf::Object& object, const NamedColorSpaces&) {
  return convert_pattern(context, object);
}

constexpr Category kShading{"Shading", shading, never_depends};
constexpr Category kPattern{"Pattern", pattern, never_depends};
constexpr Category kExtGState{"ExtGState", convert_ext_g_state, ext_gstate_depends_on_use};
constexpr Category kFont{"Font", convert_type3_font, font_depends_on_use};
constexpr Category kCharProcs{"CharProcs", convert_glyph_procedure, always_depends};

}  // namespace

// An object id has room for one replacement, and all references to it will show that one. Two uses
// that need different results therefore cannot both be served, and the second one fails instead of
// silently taking the colours of the first.
std::expected<void, ConvertError> record_use(ConvertedObjects& converted, pdf::ObjectId id,
                                             std::optional<pdf::Object> result) {
  auto recorded = converted.replacements.find(id);
  if (recorded == converted.replacements.end()) {
    if (result) converted.replacements.emplace(id, std::move(*result));
    return {};
  }
  // Kept here but converted at an earlier use differs as much as two different conversions.
  if (!result || !(recorded->second == *result)) {
    return std::unexpected(ConvertError::unsupported(fmt::format(
        "{} depends on the enclosing resources and is used under different colour spaces", object_label(id))));
  }
  return {};
}

namespace {

// Converts a referenced object and records what replaces it; the reference itself stays.
std::expected<void, ConvertError> visit(const Category& category, ConversionContext& context,
                                        const pdf::Object& reference, const NamedColorSpaces& named) {
  auto resolved = context.enterable(reference);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  // The id is read without a test because both callers pass references only.
  const pdf::ObjectId id = *resolved->id;
  const bool recorded = context.converted.replacements.contains(id);
  // The earlier replacement stands for this use as well. An object that was converted and kept has
  // no record, so it does not stop here and is converted anew.
  if (recorded && !category.depends_on_use(context.document, *resolved->object)) return {};
  // The id stays on the stack while the converter runs, since the converter may walk further
  // resources and the guard against cycles needs the objects still open. It is popped before the
  // error test, so a failure leaves the stack balanced too.
  context.visiting.push_back(id);
  auto result = category.convert(context, *resolved->object, named);
  context.visiting.pop_back();
  if (!result) return std::unexpected(with_object_context(std::move(result.error()), id));
  return record_use(context.converted, id, std::move(*result));
}

// Copies the dictionary only at the first directly held entry that changes. An error in any entry
// ends the walk, and the partial copy is dropped.
DictWalkResult walk_dict(const Category& category, ConversionContext& context, const pdf::Dictionary& dict,
                         const NamedColorSpaces& named) {
  std::optional<pdf::Dictionary> copy;
  for (const auto& [key, value] : dict) {
    // Starts out as success. Both routes put their failure here, so that one place adds the
    // category and key, giving a prefix such as /Shading /Sh1.
    std::expected<void, ConvertError> done;
    if (value.is_reference()) {
      done = visit(category, context, value, named);
    } else if (auto converted = category.convert(context, value, named); !converted) {
      done = std::unexpected(std::move(converted.error()));
    } else if (*converted) {
      // The loop runs over the original while changes go into the copy, so setting a key does not
      // disturb the iteration.
      if (!copy) copy = dict;
      copy->set(key, std::move(**converted));
    }
    if (!done) {
      return std::unexpected(
          with_context(std::move(done.error()), fmt::format("/{} /{}", category.word, name_text(key))));
    }
  }
  // Still empty if all changes happened behind references: the dictionary is then kept, though
  // replacements may have been recorded.
  return copy;
}

// Does for a single value what walk_dict does for an entry, but adds no category or key to the
// error; the caller supplies that context.
WalkResult walk_object(const Category& category, ConversionContext& context, const pdf::Object& value,
                       const NamedColorSpaces& named) {
  if (!value.is_reference()) return category.convert(context, value, named);
  if (auto done = visit(category, context, value, named); !done) return std::unexpected(std::move(done.error()));
  return std::nullopt;
}

// Stands in for the named spaces in the shading and pattern walks, whose converters do not receive
// them.
const NamedColorSpaces kNoSpaces;

}  // namespace

DictWalkResult walk_shading_dict(ConversionContext& context, const pdf::Dictionary& category) {
  return walk_dict(kShading, context, category, kNoSpaces);
}
DictWalkResult walk_pattern_dict(ConversionContext& context, const pdf::Dictionary& category) {
  return walk_dict(kPattern, context, category, kNoSpaces);
}
DictWalkResult walk_ext_gstate_dict(ConversionContext& context, const pdf::Dictionary& category,
                                    const NamedColorSpaces& named) {
  return walk_dict(kExtGState, context, category, named);
}
DictWalkResult walk_font_dict(ConversionContext& context, const pdf::Dictionary& category,
                              const NamedColorSpaces& named) {
  return walk_dict(kFont, context, category, named);
}
DictWalkResult walk_char_procs_dict(ConversionContext& context, const pdf::Dictionary& category,
                                    const NamedColorSpaces& named) {
  return walk_dict(kCharProcs, context, category, named);
}

WalkResult walk_shading_object(ConversionContext& context, const pdf::Object& value) {
  return walk_object(kShading, context, value, kNoSpaces);
}
WalkResult walk_ext_gstate_object(ConversionContext& context, const pdf::Object& value, const NamedColorSpaces& named) {
  return walk_object(kExtGState, context, value, named);
}
WalkResult walk_font_object(ConversionContext& context, const pdf::Object& value, const NamedColorSpaces& named) {
  return walk_object(kFont, context, value, named);
}

}  // namespace folv::color
