/*
 * Converts the colour that a graphics-state dictionary carries through its soft mask and its font,
 * and answers nothing when the dictionary can stay or a changed copy when it cannot.
 * convert_ext_g_state handles the two entries one after the other. A mask held directly comes back
 * as a new value to place in the copy, while a mask behind a reference is recorded under its
 * object id and leaves the graphics state as it was. Both ways end in convert_soft_mask, which
 * converts the group form first and then maps the backdrop colour in the group's own colour space.
 */
#include "content/ext_g_state.hpp"

#include <fmt/format.h>

#include "content/form_xobject.hpp"
#include "content/number_objects.hpp"
#include "content/resource_walk.hpp"

namespace folv::color {
namespace {

std::unexpected<ConvertError> malformed_gstate(std::string text) {
  return std::unexpected(ConvertError::malformed(std::move(text)));
}

// A soft mask reached by reference is converted at every use and compared with what an earlier
// use recorded: its group may take its colours from the resources around it.
std::expected<void, ConvertError> convert_referenced_soft_mask(ConversionContext& context, const pdf::Object& reference,
                                                               const NamedColorSpaces& named) {
  auto resolved = context.enterable(reference);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  const pdf::ObjectId id = *resolved->id;
  // The id stays on the stack while the group is converted, so convert_form counts the mask
  // towards its nesting limit. The pop comes before the error check to keep the stack balanced on
  // failure.
  context.visiting.push_back(id);
  auto mask = convert_soft_mask(context, *resolved->object, named);
  context.visiting.pop_back();
  if (!mask) return std::unexpected(with_object_context(std::move(mask.error()), id));
  // An unchanged mask is passed on too, as an empty optional, so that uses with different outcomes
  // can be told apart.
  return record_use(context.converted, id, std::move(*mask));
}

// The converted soft mask to hold directly in the graphics state; none when it stays.
WalkResult convert_smask_entry(ConversionContext& context, const pdf::Object& smask, const NamedColorSpaces& named) {
  if (auto name = smask.as_name()) {
    if (*name == "None") return std::nullopt;
    return malformed_gstate(fmt::format("/SMask /{} is neither a dictionary nor /None", name_text(*name)));
  }
  if (smask.is_reference()) {
    // The graphics state keeps its reference, since the outcome is filed under the mask's id;
    // hence the empty answer even when the mask changed.
    if (auto done = convert_referenced_soft_mask(context, smask, named); !done) return std::unexpected(done.error());
    return std::nullopt;
  }
  return convert_soft_mask(context, smask, named);
}

// Converts the first element, the font, and carries the remaining elements over as they are. An
// array reached by reference is copied into the graphics state when the font changes, so the
// shared array object stays untouched.
WalkResult convert_font_entry(ConversionContext& context, const pdf::Object& fonts, const NamedColorSpaces& named) {
  auto resolved = context.document.resolve(fonts);
  const pdf::Array* array = resolved ? resolved->object->as_array() : nullptr;
  if (array == nullptr) return malformed_gstate("ExtGState /Font is not an array");
  if (array->empty()) return malformed_gstate("ExtGState /Font is empty");
  auto font = walk_font_object(context, array->front(), named);
  if (!font) return std::unexpected(with_context(std::move(font.error()), "ExtGState /Font"));
  if (!*font) return std::nullopt;
  pdf::Array copy = *array;
  copy.front() = std::move(**font);
  return pdf::Object(std::move(copy));
}

}  // namespace

WalkResult convert_ext_g_state(ConversionContext& context, const pdf::Object& state, const NamedColorSpaces& named) {
  const pdf::Dictionary* dict = state.as_dictionary();
  if (dict == nullptr) {
    return malformed_gstate(fmt::format("ExtGState is a {}, expected a dictionary", pdf::object_type_name(state)));
  }
  pdf::Dictionary copy = *dict;
  bool changed = false;
  if (const pdf::Object* smask = dict->get("SMask")) {
    auto mask = convert_smask_entry(context, *smask, named);
    if (!mask) return std::unexpected(with_context(std::move(mask.error()), "/SMask"));
    if (*mask) {
      copy.set("SMask", std::move(**mask));
      changed = true;
    }
  }
  if (const pdf::Object* fonts = dict->get("Font")) {
    auto font = convert_font_entry(context, *fonts, named);
    if (!font) return std::unexpected(font.error());
    if (*font) {
      copy.set("Font", std::move(**font));
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  return pdf::Object(std::move(copy));
}

WalkResult convert_soft_mask(ConversionContext& context, const pdf::Object& mask, const NamedColorSpaces& named) {
  const pdf::Dictionary* dict = mask.as_dictionary();
  if (dict == nullptr) {
    return malformed_gstate(fmt::format("soft mask is a {}, expected a dictionary", pdf::object_type_name(mask)));
  }
  const pdf::Object* group = dict->get("G");
  const auto group_id = group ? group->as_reference() : std::nullopt;
  // The group has to be a reference because its converted form is recorded under that object id;
  // the mask dictionary goes on naming the same id.
  if (!group_id) return malformed_gstate("soft mask without an indirect /G");
  if (auto done = convert_xobject_by_id(context, *group_id, named); !done) {
    return std::unexpected(with_context(std::move(done.error()), "soft mask /G"));
  }
  const pdf::Object* backdrop = dict->get("BC");
  if (backdrop == nullptr) return std::nullopt;

  // The form is looked up in the document, not among the replacements that convert_xobject_by_id
  // fills, so /CS is the space in which the /BC numbers were written.
  const pdf::Object* form = context.document.find(*group_id);
  if (form == nullptr || form->as_stream() == nullptr) {
    return malformed_gstate(fmt::format("soft mask /G {} is not a stream", object_label(*group_id)));
  }
  const pdf::Object* group_entry = form->as_stream()->dict.get("Group");
  // A missing /Group is turned into an error value so that it, an unresolvable one, a
  // non-dictionary and a missing /CS run into the single check below.
  auto group_dict = group_entry ? context.document.resolve(*group_entry) : std::unexpected(pdf::PdfError(""));
  const pdf::Dictionary* attributes = group_dict ? group_dict->object->as_dictionary() : nullptr;
  const pdf::Object* group_space = attributes ? attributes->get("CS") : nullptr;
  if (group_space == nullptr) return malformed_gstate("soft mask /BC needs the /G group to have a /CS");
  auto space = parse_color_space(context.caches, context.converted.functions, context.document, *group_space);
  if (!space) return std::unexpected(with_context(std::move(space.error()), "soft mask group /CS"));
  auto backdrop_array = context.document.resolve(*backdrop);
  if (!backdrop_array || backdrop_array->object->as_array() == nullptr)
    return malformed_gstate("soft mask /BC is not an array");
  auto values = read_backdrop_numbers(context.document, *backdrop_array->object->as_array());
  if (!values) return std::unexpected(values.error());
  // For example, /BC [0 0 0] under a four-component group space stops here, before the mapper is
  // given a colour of the wrong length.
  if (values->size() != component_count(*space)) {
    return malformed_gstate(fmt::format("soft mask /BC has {} values, the group colour space has {}", values->size(),
                                        component_count(*space)));
  }
  auto mapped = context.mapper.map_color(*space, *values);
  if (!mapped) return std::unexpected(mapped.error());
  // The mapper keeps the colours of the group's space as they are (a CMYK group for a
  // CMYK output without an ink limit): the backdrop stays with them.
  if (!*mapped) return std::nullopt;
  if ((*mapped)->size() != output_components(context.mapper.output_family())) {
    return std::unexpected(
        ConvertError::mapper(fmt::format("mapper returned {} backdrop components", (*mapped)->size())));
  }
  pdf::Dictionary copy = *dict;
  copy.set("BC", pdf::Object(f32_reals_to_objects(**mapped)));
  return pdf::Object(std::move(copy));
}

}  // namespace folv::color
