/*
 * Converts one pattern or shading, choosing the route by its /PatternType or /ShadingType and by
 * the kind of object that holds it. An empty result means that the object is kept, otherwise the
 * result replaces it. Shading patterns hand their shading and graphics state to the resource
 * walks, which come back here for the shading itself. Coloured tiling patterns convert their
 * resources first, because the rewriting of the cell content needs the colour spaces named there.
 */
#include "content/pattern_resource.hpp"

#include <fmt/format.h>

#include "content/content_rewrite.hpp"
#include "converter/convert_blob.hpp"
#include "converter/convert_error_texts.hpp"
#include "content/convert_resources.hpp"
#include "folv/pdf/stream_decode.hpp"
#include "content/form_xobject.hpp"
#include "content/mesh_shading.hpp"
#include "content/resource_walk.hpp"
#include "content/shading.hpp"

namespace folv::color {
namespace {

std::unexpected<ConvertError> malformed_pattern(std::string text) {
  return std::unexpected(ConvertError::malformed(std::move(text)));
}

// The object must be a dictionary or a stream: for anything else the dictionary pointer would be
// null and is dereferenced unchecked. Both callers test the kind first.
const pdf::Dictionary& dict_of(const pdf::Object& object) {
  const pdf::Stream* stream = object.as_stream();
  return stream ? stream->dict : *object.as_dictionary();
}

// Builds a changed copy only if /Shading or /ExtGState is held directly and changes. For a
// reference the walk records the replacement under the object's id and answers none, so the
// pattern dictionary can stay as it is even though its shading was converted.
WalkResult convert_shading_pattern(ConversionContext& context, const pdf::Dictionary& pattern) {
  pdf::Dictionary copy = pattern;
  bool changed = false;
  const pdf::Object* shading = pattern.get("Shading");
  if (shading == nullptr) return malformed_pattern("shading pattern without /Shading");
  auto new_shading = walk_shading_object(context, *shading);
  if (!new_shading) return std::unexpected(with_context(std::move(new_shading.error()), "pattern /Shading"));
  if (*new_shading) {
    copy.set("Shading", std::move(**new_shading));
    changed = true;
  }
  if (const pdf::Object* state = pattern.get("ExtGState")) {
    // The named colour spaces are empty, so the result does not depend on the resources that list
    // the pattern. The walks rely on this when they skip a pattern that is already recorded.
    auto new_state = walk_ext_gstate_object(context, *state, NamedColorSpaces{});
    if (!new_state) return std::unexpected(with_context(std::move(new_state.error()), "pattern /ExtGState"));
    if (*new_state) {
      copy.set("ExtGState", std::move(**new_state));
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  return pdf::Object(std::move(copy));
}

WalkResult convert_tiling_pattern(ConversionContext& context, const pdf::Stream& pattern) {
  const pdf::Object* paint = pattern.dict.get("PaintType");
  const auto paint_type = paint ? paint->as_integer() : std::nullopt;
  // A missing or non-integer /PaintType leaves the optional empty, which differs from both 1 and 2
  // and is rejected here too.
  if (paint_type != 1 && paint_type != 2) return malformed_pattern("tiling pattern without /PaintType 1 or 2");
  auto decoded = pdf::decode_stream(context.document, pattern);
  if (!decoded) return std::unexpected(stream_decode_error(decoded.error()));
  if (paint_type == 2) {
    // An uncoloured cell takes its colour from the place where the pattern is painted, so there is
    // nothing to convert and a passed check keeps the pattern.
    if (auto checked = check_uncoloured_pattern(**decoded); !checked) return std::unexpected(checked.error());
    return std::nullopt;
  }
  // Holds the colour spaces named by the pattern's own /Resources and the converted dictionary. It
  // stays empty without that entry, and the content is then rewritten with no named spaces.
  std::optional<std::pair<NamedColorSpaces, pdf::Dictionary>> own;
  if (const pdf::Object* value = pattern.dict.get("Resources")) {
    auto resources = resolve_dictionary(context.document, *value, "/Resources");
    if (!resources) return std::unexpected(resources.error());
    auto converted = convert_resources(context, **resources);
    if (!converted) return std::unexpected(converted.error());
    own = std::move(*converted);
  }
  auto content = rewrite_scope_content(context, **decoded, own ? own->first : NamedColorSpaces{});
  if (!content) return std::unexpected(with_context(std::move(content.error()), "pattern content"));
  std::optional<pdf::Object> resources;
  if (own) {
    // The scope is closed after the content has been rewritten and before the dictionary is moved
    // into the new stream; after that move own->second must not be read.
    if (auto closed = close_resource_scope(context, own->second); !closed) return std::unexpected(closed.error());
    resources = pdf::Object(std::move(own->second));
  }
  // From here a coloured pattern comes back as a new stream or an error, never as kept, even if no
  // colour in it changed.
  auto stream = restream_content(pattern, content->text, resources);
  if (!stream) return std::unexpected(stream.error());
  return pdf::Object(std::move(*stream));
}

}  // namespace

WalkResult convert_pattern(ConversionContext& context, const pdf::Object& pattern) {
  if (pattern.as_dictionary() == nullptr && pattern.as_stream() == nullptr) {
    return malformed_pattern(
        fmt::format("pattern is a {}, expected a dictionary or stream", pdf::object_type_name(pattern)));
  }
  const pdf::Object* type = dict_of(pattern).get("PatternType");
  const auto pattern_type = type ? type->as_integer() : std::nullopt;
  if (!pattern_type) return malformed_pattern("pattern without an integer /PatternType");
  // Type and object kind must agree: type 2 held as a stream, or type 1 held as a dictionary,
  // falls through to the error below.
  if (*pattern_type == 2 && pattern.as_dictionary()) return convert_shading_pattern(context, *pattern.as_dictionary());
  if (*pattern_type == 1 && pattern.as_stream()) return convert_tiling_pattern(context, *pattern.as_stream());
  return malformed_pattern(fmt::format("pattern type {} has the wrong object kind or is unknown", *pattern_type));
}

WalkResult convert_shading_resource(ConversionContext& context, const pdf::Object& shading) {
  if (shading.as_dictionary() == nullptr && shading.as_stream() == nullptr) {
    return malformed_pattern(
        fmt::format("shading is a {}, expected a dictionary or stream", pdf::object_type_name(shading)));
  }
  const pdf::Object* type = dict_of(shading).get("ShadingType");
  const auto shading_type = type ? type->as_integer() : std::nullopt;
  if (!shading_type) return malformed_pattern("shading without an integer /ShadingType");
  // These callbacks give the shading converters access to the conversion's colour space cache,
  // function cache and new objects. They capture the context by reference, so they must not be
  // kept beyond this call.
  const ShadingServices services{
      .resolve_space =
          [&](const pdf::Object& space) {
            return parse_color_space(context.caches, context.converted.functions, context.document, space);
          },
      .add_object = [&](pdf::Object object) { return context.converted.add(std::move(object)); },
      .functions = context.converted.functions,
  };
  if (*shading_type >= 1 && *shading_type <= 3) {
    if (shading.as_dictionary() == nullptr)
      return malformed_pattern(fmt::format("shading type {} must be a dictionary", *shading_type));
    auto converted = convert_shading(context.document, *shading.as_dictionary(), context.mapper, services);
    if (!converted) return std::unexpected(converted.error());
    // Two levels of emptiness: the test above catches a failure, this one a shading that needs no
    // change.
    if (!*converted) return std::nullopt;
    return pdf::Object(std::move(**converted));
  }
  if (*shading_type >= 4 && *shading_type <= 7) {
    if (shading.as_stream() == nullptr)
      return malformed_pattern(fmt::format("shading type {} must be a stream", *shading_type));
    auto converted = convert_mesh_shading(context.document, *shading.as_stream(), context.mapper, services);
    if (!converted) return std::unexpected(converted.error());
    if (!*converted) return std::nullopt;
    return pdf::Object(std::move(**converted));
  }
  return malformed_pattern(fmt::format("unknown shading type {}", *shading_type));
}

}  // namespace folv::color
