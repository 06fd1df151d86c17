/*
 * Converts a resource dictionary together with the objects it names, and holds the checks that
 * image XObjects pass before their samples are converted. Colour spaces are read first, because
 * the XObject, graphics state and font steps look names up in them. The output starts as a copy of
 * the input, and a category is replaced only when its conversion changed it. Converted objects and
 * the scopes of named spaces collect in the shared ConversionContext, while errors gain the
 * resource's name on their way up.
 */
#include "content/convert_resources.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "content/form_xobject.hpp"
#include "images/image_xobject.hpp"
#include "content/resource_walk.hpp"

namespace folv::color {
namespace {

std::unexpected<ConvertError> malformed_resources(std::string text) {
  return std::unexpected(ConvertError::malformed(std::move(text)));
}

// Whether the image's filters (a name or an array of them) include JPXDecode.
bool is_jpx_image(const pdf::Document& document, const pdf::Stream& image) {
  const pdf::Object* filter = image.dict.get("Filter");
  auto resolved = filter != nullptr ? document.resolve_or_null(*filter) : std::expected<pdf::Resolved, pdf::PdfError>{};
  // A missing or unresolvable filter counts as not JPX, so the caller goes on to report the absent
  // /ColorSpace.
  if (!resolved || resolved->object == nullptr) return false;
  if (resolved->object->as_name() == "JPXDecode") return true;
  const pdf::Array* names = resolved->object->as_array();
  return names != nullptr && std::ranges::any_of(*names, [](const pdf::Object& name) { return name.as_name() == "JPXDecode"; });
}

// Reads /ColorSpace into the scope and the named spaces; the dictionary of the output changes
// only where a Pattern's base becomes the output device space.
std::expected<void, ConvertError> convert_color_spaces(ConversionContext& context, const pdf::Dictionary& resources,
                                                       pdf::Dictionary& output, NamedColorSpaces& named,
                                                       ResourceScope& scope) {
  auto spaces = get_resource_dict(context.document, resources, "ColorSpace");
  if (!spaces) return std::unexpected(spaces.error());
  if (!*spaces) return {};
  // Edits go into a copy, so the loop below can keep iterating over the dictionary as read.
  pdf::Dictionary edited = **spaces;
  bool changed = false;
  for (const auto& [key, value] : **spaces) {
    std::string name = name_text(key);
    // These names silently redefine the device spaces for all content that uses the resources, so
    // they are refused rather than ignored.
    if (name == "DefaultGray" || name == "DefaultCMYK" || name == "DefaultRGB") {
      return std::unexpected(ConvertError::unsupported(fmt::format("/{} device colour substitution", name)));
    }
    const auto in_context = [&](ConvertError error) {
      return std::unexpected(with_context(std::move(error), fmt::format("/ColorSpace /{}", name)));
    };
    auto space = parse_color_space(context.caches, context.converted.functions, context.document, value);
    if (!space) return in_context(std::move(space.error()));
    if (const auto* pattern = std::get_if<PdfColorSpace::Pattern>(&space->value); pattern && pattern->base) {
      const PdfColorSpace& base = **pattern->base;
      // Maps the base's initial colour only to learn whether the mapper converts this space; the
      // colour itself is not used.
      auto probe = context.mapper.map_color(base, initial_color(base));
      if (!probe) return in_context(std::move(probe.error()));
      if (*probe) {
        // The content rewrite turns the numbers before a pattern name into the output family, so
        // the base must change with them: [/Pattern /CS1] becomes Pattern over the output device
        // space. Otherwise scn would get the wrong number of components.
        edited.set(key, pdf::Object(pdf::Array{
                            pdf::Object::name("Pattern"),
                            pdf::Object::name(output_device_space(context.mapper.output_family())),
                        }));
        changed = true;
      }
    }
    // Copies the space and the name; the next line moves both away, so the order matters.
    named.insert_or_assign(name, *space);
    scope.named_spaces.push_back({key, std::move(name), std::move(*space)});
  }
  if (changed) output.set("ColorSpace", pdf::Object(edited));
  // The scope gets the dictionary whether or not it changed, while the output is touched only on a
  // change.
  scope.color_spaces = std::move(edited);
  return {};
}

std::expected<void, ConvertError> convert_xobjects(ConversionContext& context, const pdf::Dictionary& resources,
                                                   const NamedColorSpaces& named) {
  auto xobjects = get_resource_dict(context.document, resources, "XObject");
  if (!xobjects) return std::unexpected(xobjects.error());
  if (!*xobjects) return {};
  for (const auto& [key, value] : **xobjects) {
    const std::string name = name_text(key);
    // The object is converted under its id, so the dictionary entry needs no edit and no output is
    // passed in. The spaces named here go along to the conversion.
    if (auto id = value.as_reference()) {
      if (auto done = convert_xobject_by_id(context, *id, named); !done) {
        return std::unexpected(with_context(std::move(done.error()), fmt::format("/XObject /{}", name)));
      }
    } else if (!value.is_null() || std::find(context.extra_xobjects.begin(), context.extra_xobjects.end(), name) ==
                                       context.extra_xobjects.end()) {
      return malformed_resources(
          fmt::format("/XObject /{} is a {}, expected a reference", name, pdf::object_type_name(value)));
    }
  }
  return {};
}

// Each category through its walk; a changed category is set directly in the output.
std::expected<void, ConvertError> convert_categories(ConversionContext& context, const pdf::Dictionary& resources,
                                                     pdf::Dictionary& output, const NamedColorSpaces& named) {
  using Walk = DictWalkResult (*)(ConversionContext&, const pdf::Dictionary&, const NamedColorSpaces&);
  // Gives the walks one signature. Shading and Pattern take no named spaces, so lambdas without
  // captures, which convert to plain function pointers, drop that argument.
  static constexpr std::pair<std::string_view, Walk> kCategories[] = {
      {"Shading",
       [](ConversionContext& c, const pdf::Dictionary& d, const NamedColorSpaces&) { return walk_shading_dict(c, d); }},
      {"Pattern",
       [](ConversionContext& c, const pdf::Dictionary& d, const NamedColorSpaces&) { return walk_pattern_dict(c, d); }},
      {"ExtGState", walk_ext_gstate_dict},
      {"Font", walk_font_dict},
  };
  for (const auto& [key, walk] : kCategories) {
    auto category = get_resource_dict(context.document, resources, key);
    if (!category) return std::unexpected(category.error());
    if (!*category) continue;
    auto walked = walk(context, **category, named);
    if (!walked) return std::unexpected(walked.error());
    // An empty result means nothing changed, and the output keeps the entry it was copied with,
    // reference or direct.
    if (*walked) output.set(key, pdf::Object(std::move(**walked)));
  }
  return {};
}

}  // namespace

std::expected<const pdf::Dictionary*, ConvertError> resolve_dictionary(const pdf::Document& document,
                                                                       const pdf::Object& value,
                                                                       std::string_view what) {
  auto resolved = document.resolve(value);
  // The caller's text says which value failed, as in "/Font is a ..., expected a dictionary".
  if (!resolved) return malformed_resources(fmt::format("{} does not resolve: {}", what, resolved.error().text()));
  const pdf::Dictionary* dict = resolved->object->as_dictionary();
  if (dict == nullptr) {
    return malformed_resources(
        fmt::format("{} is a {}, expected a dictionary", what, pdf::object_type_name(*resolved->object)));
  }
  // Never null on success, so callers may dereference it without a test.
  return dict;
}

std::expected<std::optional<pdf::Dictionary>, ConvertError> get_resource_dict(const pdf::Document& document,
                                                                              const pdf::Dictionary& dict,
                                                                              std::string_view key) {
  const pdf::Object* value = dict.get(key);
  // An absent category is no error. Callers must tell this empty result from a dictionary that has
  // no entries.
  if (value == nullptr) return std::nullopt;
  auto resolved = resolve_dictionary(document, *value, fmt::format("/{}", key));
  if (!resolved) return std::unexpected(resolved.error());
  // Returns a copy, so callers can walk or edit it without touching the document.
  return **resolved;
}

std::expected<std::pair<NamedColorSpaces, pdf::Dictionary>, ConvertError> convert_resources(
    ConversionContext& context, const pdf::Dictionary& resources) {
  pdf::Dictionary output = resources;
  NamedColorSpaces named;
  context.scopes.emplace_back();
  // Keeps an index instead of a reference, because a reference into the list could dangle once
  // another scope is added.
  const std::size_t at = context.scopes.size() - 1;
  ResourceScope scope;
  auto spaces = convert_color_spaces(context, resources, output, named, scope);
  // Stored before the error check, so the scope records the spaces read up to a failure. Its
  // dictionary is filled only when all of them were read.
  context.scopes[at].named_spaces = std::move(scope.named_spaces);
  context.scopes[at].color_spaces = std::move(scope.color_spaces);
  if (!spaces) return std::unexpected(spaces.error());
  if (auto done = convert_xobjects(context, resources, named); !done) return std::unexpected(done.error());
  if (auto done = convert_categories(context, resources, output, named); !done) return std::unexpected(done.error());
  // The caller gets the named spaces as well, since rewriting content that uses these resources
  // needs them to resolve cs operands.
  return std::pair{std::move(named), std::move(output)};
}

// Returns none when the image can stay as it is, and otherwise the new image stream, which the
// caller has to store. Any new mask objects are already added to the context by then.
std::expected<std::optional<pdf::Stream>, ConvertError> check_and_convert_image(ConversionContext& context,
                                                                                const pdf::Stream& image,
                                                                                std::string_view label) {
  // A stencil mask is painted in the current fill colour and has no colours of its own to convert.
  if (const pdf::Object* mask = image.dict.get("ImageMask"); mask && mask->as_boolean() == true) return std::nullopt;
  const pdf::Object* space_object = image.dict.get("ColorSpace");
  if (space_object == nullptr && is_jpx_image(context.document, image)) {
    // Its colours are its codestream's, which no decoder here reads.
    return std::unexpected(ConvertError::unsupported(
        fmt::format("{}: a JPXDecode image, whose colour space its codestream holds, is not converted", label)));
  }
  if (space_object == nullptr) return malformed_resources(fmt::format("{}: image has no /ColorSpace", label));
  auto space = parse_color_space(context.caches, context.converted.functions, context.document, *space_object);
  if (!space) return std::unexpected(with_context(std::move(space.error()), fmt::format("{} /ColorSpace", label)));
  // The soft mask is resolved before the image is converted, so a broken one is reported without
  // doing that work.
  const pdf::Object* smask_value = image.dict.get("SMask");
  const pdf::Stream* smask = nullptr;
  if (smask_value != nullptr) {
    auto resolved = context.document.resolve(*smask_value);
    if (!resolved)
      return malformed_resources(fmt::format("{}: /SMask does not resolve: {}", label, resolved.error().text()));
    smask = resolved->object->as_stream();
    if (smask == nullptr) {
      return malformed_resources(
          fmt::format("{}: /SMask is a {}, expected a stream", label, pdf::object_type_name(*resolved->object)));
    }
  }
  auto converted = convert_image_xobject(image, *space, context.mapper, context.spool, context.document.decode_budget());
  if (!converted) return std::unexpected(with_context(std::move(converted.error()), label));
  // A kept image keeps its soft mask too; the matte is not looked at.
  if (!*converted) return std::nullopt;
  pdf::Stream out = std::move((*converted)->image);
  // Created objects are stored under ids of their own; a direct stream stays direct.
  const auto store = [&](pdf::Stream stream, const pdf::Object* was) -> std::expected<pdf::Object, ConvertError> {
    // With a previous value that was a direct stream, the new stream is returned in place. With a
    // reference, or with no previous value, it is added to the converted objects and the new id is
    // returned.
    if (was != nullptr && !was->is_reference()) return pdf::Object(std::move(stream));
    auto id = context.converted.add(pdf::Object(std::move(stream)));
    if (!id) return std::unexpected(id.error());
    return pdf::Object(*id);
  };
  if ((*converted)->stencil) {
    // The stencil is newly made and replaces no earlier value, so it always gets an id of its own.
    auto mask = store(std::move(*(*converted)->stencil), nullptr);
    if (!mask) return std::unexpected(mask.error());
    out.dict.set("Mask", std::move(*mask));
  }
  // A soft mask can carry a matte, a colour already blended into the image's samples. It is given
  // in the image's colour space, so it has to follow when that space changes.
  if (smask != nullptr) {
    auto matte = convert_smask_matte(context.document, *smask, *space, **converted, context.mapper);
    if (!matte) return std::unexpected(with_context(std::move(matte.error()), fmt::format("{} /SMask", label)));
    // With no new mask, the /SMask entry already in the image's dictionary is left alone.
    if (*matte) {
      auto mask = store(std::move(**matte), smask_value);
      if (!mask) return std::unexpected(mask.error());
      out.dict.set("SMask", std::move(*mask));
    }
  }
  return out;
}

}  // namespace folv::color
