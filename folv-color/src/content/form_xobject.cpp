/*
 * Rewrites form XObjects so that their content and resources use converted colours, and files the
 * results under their object ids. convert_xobject_by_id picks the route by subtype and refuses a
 * form that contains itself. convert_form then works in a fixed order: decode, convert the form's
 * own resources, which opens a scope, rewrite the content under them, close the scope, re-encode,
 * and convert the transparency group. The context carries the shared state: the stack of ids being
 * visited, the stack of open scopes and the map of replacements.
 */
#include "content/form_xobject.hpp"

#include <fmt/format.h>

#include "content/content_rewrite.hpp"
#include "converter/convert_blob.hpp"
#include "converter/convert_error_texts.hpp"
#include "content/convert_resources.hpp"
#include "folv/pdf/stream_decode.hpp"

namespace folv::color {
namespace {

std::unexpected<ConvertError> malformed_form(std::string text) {
  return std::unexpected(ConvertError::malformed(std::move(text)));
}

// Pops the id pushed for a form's conversion however the conversion ends.
class Visit {
 public:
  Visit(ConversionContext& context, pdf::ObjectId id) : context_(context) { context_.visiting.push_back(id); }
  ~Visit() { context_.visiting.pop_back(); }
  Visit(const Visit&) = delete;
  Visit& operator=(const Visit&) = delete;

 private:
  ConversionContext& context_;
};

}  // namespace

std::expected<void, ConvertError> convert_xobject_by_id(ConversionContext& context, pdf::ObjectId id,
                                                        const NamedColorSpaces& named) {
  const std::string label = object_label(id);
  if (context.is_visiting(id)) return malformed_form(fmt::format("form XObject nesting: {} contains itself", label));
  const pdf::Object* object = context.document.find(id);
  const pdf::Stream* stream = object ? object->as_stream() : nullptr;
  if (stream == nullptr) return malformed_form(fmt::format("{} is not a stream XObject", label));
  std::optional<std::string> subtype;
  if (const pdf::Object* value = stream->dict.get("Subtype"); value && value->as_name()) {
    subtype = name_text(*value->as_name());
  }
  auto& replacements = context.converted.replacements;
  if (subtype == "Form") {
    // A form with its own /Resources does not depend on the named spaces around it, so one
    // conversion serves its later uses. Without them it is converted again at each use and the
    // results are compared below.
    if (stream->dict.contains("Resources") && replacements.contains(id)) return {};
    auto form = convert_form(context, id, *stream, named);
    if (!form) return std::unexpected(form.error());
    pdf::Object result(std::move(*form));
    auto [recorded, inserted] = replacements.try_emplace(id, std::move(result));
    // The comparison relies on try_emplace leaving result unmoved when the id already has an
    // entry. A second use under other named spaces passes if it yields the same stream; one
    // replacement cannot stand for two different ones.
    if (!inserted && !(recorded->second == result)) {
      return std::unexpected(ConvertError::unsupported(
          fmt::format("{} has no /Resources and is painted under different colour spaces", label)));
    }
    return {};
  }
  if (subtype == "Image") {
    // Image conversion takes no named spaces, so a recorded result fits any use. A kept image has
    // no entry and is checked again next time.
    if (replacements.contains(id)) return {};
    auto image = check_and_convert_image(context, *stream, label);
    if (!image) return std::unexpected(image.error());
    if (*image) replacements.emplace(id, pdf::Object(std::move(**image)));
    return {};
  }
  return std::unexpected(ConvertError::unsupported(fmt::format(
      "{} is an XObject of subtype {}", label, subtype ? fmt::format("Some(\"{}\")", *subtype) : std::string("None"))));
}

std::expected<pdf::Stream, ConvertError> convert_form(ConversionContext& context, pdf::ObjectId id,
                                                      const pdf::Stream& form, const NamedColorSpaces& named) {
  const std::string label = object_label(id);
  // Checked before Visit pushes the id: with kNestingLimit ids already on the stack, one more form
  // is refused.
  if (context.visiting.size() >= kNestingLimit) {
    return malformed_form(fmt::format("form XObject nesting deeper than {} at {}", kNestingLimit, label));
  }
  const Visit visit(context, id);
  const auto in_context = [&](ConvertError error) { return std::unexpected(with_context(std::move(error), label)); };
  auto decoded = pdf::decode_stream(context.document, form);
  if (!decoded) return in_context(stream_decode_error(decoded.error()));

  std::optional<std::pair<NamedColorSpaces, pdf::Dictionary>> own;
  if (const pdf::Object* value = form.dict.get("Resources")) {
    auto resources = resolve_dictionary(context.document, *value, fmt::format("{}: /Resources", label));
    if (!resources) return std::unexpected(resources.error());
    auto converted = convert_resources(context, **resources);
    if (!converted) return in_context(std::move(converted.error()));
    own = std::move(*converted);
  }
  auto content = rewrite_scope_content(context, **decoded, own ? own->first : named);
  if (!content) return std::unexpected(with_context(std::move(content.error()), fmt::format("{} content", label)));
  std::optional<pdf::Object> resources;
  if (own) {
    // Closing has to wait until the content is rewritten, because the names that content still
    // uses decide which colour spaces may be dropped.
    if (auto closed = close_resource_scope(context, own->second); !closed) return in_context(std::move(closed.error()));
    resources = pdf::Object(std::move(own->second));
  }
  auto stream = restream_content(form, content->text, resources);
  if (!stream) return std::unexpected(stream.error());
  if (auto group = convert_transparency_group(context, stream->dict); !group) {
    return in_context(std::move(group.error()));
  }
  return std::move(*stream);
}

std::expected<void, ConvertError> close_resource_scope(ConversionContext& context, pdf::Dictionary& resources) {
  if (context.scopes.empty()) return malformed_form("resource scope closed without being opened");
  ResourceScope scope = std::move(context.scopes.back());
  context.scopes.pop_back();
  // With uncoloured_glyphs set, or no /ColorSpace held in the scope, the resources are left alone;
  // the scope has been popped by then in either case.
  if (!scope.color_spaces || scope.uncoloured_glyphs) return {};
  bool changed = false;
  for (const NamedSpaceEntry& entry : scope.named_spaces) {
    if (scope.kept_names.contains(entry.name) || entry.space.kind() == PdfColorSpace::Kind::Pattern) continue;
    // The initial colour serves as a probe: if the mapper converts it, the space counts as
    // converted and its entry is dropped. With CS0 among the kept names and CS1 converted, just
    // CS1 goes.
    auto mapped = context.mapper.map_color(entry.space, initial_color(entry.space));
    if (!mapped)
      return std::unexpected(with_context(std::move(mapped.error()), fmt::format("/ColorSpace /{}", entry.name)));
    if (*mapped && scope.color_spaces->remove(entry.key)) changed = true;
  }
  if (!changed) return {};
  if (scope.color_spaces->empty()) {
    resources.remove("ColorSpace");
  } else {
    resources.set("ColorSpace", pdf::Object(std::move(*scope.color_spaces)));
  }
  return {};
}

}  // namespace folv::color
