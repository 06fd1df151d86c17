/*
 * Converts the colours of one page in place. convert_blob moves the page's objects into a document
 * table, has convert_page build the new content and dictionary beside the old ones, and then
 * collects the objects the result still reaches. Replacements are kept per source path, so pages
 * from the same file share them, while the table and the context live for one call. The page's
 * content, dictionary and extra XObjects are overwritten only after the conversion and the
 * reachability walk have succeeded.
 */
#include "converter/convert_blob.hpp"

#include <set>
#include <utility>

#include <fmt/format.h>

#include "content/content_rewrite.hpp"
#include "converter/convert_error_texts.hpp"
#include "content/convert_resources.hpp"
#include "content/form_xobject.hpp"
#include "converter/scope_mapper.hpp"
#include "spaces/spot_alternates.hpp"

namespace folv::color {
namespace {

std::unexpected<ConvertError> malformed_blob(std::string text) {
  return std::unexpected(ConvertError::malformed(std::move(text)));
}

struct ConvertedPage {
  std::string content;
  pdf::Dictionary dict;
  std::vector<std::pair<std::string, pdf::Object>> extra_xobjects;
};

// Works on a copy of the dictionary and leaves `page` untouched, so a failure at any step simply
// drops the half-built result. Resources come first because the content is rewritten under the
// named colour spaces they yield.
std::expected<ConvertedPage, ConvertError> convert_page(ConversionContext& context, const PageForm& page) {
  ConvertedPage out{{}, page.dict, {}};
  std::optional<std::pair<NamedColorSpaces, pdf::Dictionary>> resources;
  if (const pdf::Object* value = page.dict.get("Resources")) {
    auto dict = resolve_dictionary(context.document, *value, "page /Resources");
    if (!dict) return std::unexpected(dict.error());
    auto converted = convert_resources(context, **dict);
    if (!converted) return std::unexpected(with_context(std::move(converted.error()), "page /Resources"));
    resources = std::move(*converted);
  }
  auto content = rewrite_scope_content(context, page.content, resources ? resources->first : NamedColorSpaces{});
  if (!content) return std::unexpected(with_context(std::move(content.error()), "page content"));
  out.content = std::move(content->text);
  // The scope is closed after the content rewrite, which adds the names its kept inline images use
  // to the innermost scope.
  if (resources) {
    if (auto closed = close_resource_scope(context, resources->second); !closed) {
      return std::unexpected(with_context(std::move(closed.error()), "page /Resources"));
    }
    out.dict.set("Resources", pdf::Object(std::move(resources->second)));
  }
  for (const auto& [name, image] : page.extra_xobjects) {
    const std::string label = fmt::format("extra XObject /{}", name);
    const pdf::Stream* stream = image.as_stream();
    if (stream == nullptr) {
      return malformed_blob(fmt::format("{} is a {}, expected a stream", label, pdf::object_type_name(image)));
    }
    auto converted = check_and_convert_image(context, *stream, label);
    if (!converted) return std::unexpected(converted.error());
    // An image the converter answers with none keeps its place and its original object.
    out.extra_xobjects.emplace_back(name, *converted ? pdf::Object(std::move(**converted)) : image);
  }
  if (auto group = convert_transparency_group(context, out.dict); !group) return std::unexpected(group.error());
  // The rewrite can change the content's size, so /Length is set from the new bytes.
  out.dict.set("Length", pdf::Object::integer(static_cast<std::int64_t>(out.content.size())));
  return out;
}

// The ids the page reaches from its dictionary, through the replacements where there are
// some, in ascending order.
std::expected<std::set<pdf::ObjectId>, ConvertError> reachable_objects(const ConversionContext& context,
                                                                       const pdf::Dictionary& dict) {
  std::set<pdf::ObjectId> visited;
  // The pointers aim into `dict`, the replacements and the document, none of which change during
  // the walk. An explicit stack stands in for recursion, and an id is followed only when first
  // inserted into `visited`, so circular references end.
  std::vector<const pdf::Object*> pending;
  for (const auto& entry : dict) pending.push_back(&entry.value);
  while (!pending.empty()) {
    const pdf::Object* object = pending.back();
    pending.pop_back();
    if (const pdf::Array* array = object->as_array()) {
      for (const auto& element : *array) pending.push_back(&element);
    } else if (const pdf::Dictionary* inner = object->as_dictionary()) {
      for (const auto& entry : *inner) pending.push_back(&entry.value);
    } else if (const pdf::Stream* stream = object->as_stream()) {
      for (const auto& entry : stream->dict) pending.push_back(&entry.value);
    } else if (auto id = object->as_reference(); id && visited.insert(*id).second) {
      // The replacement wins over the source object, so what only the replaced object referred to
      // is not reached through it.
      if (auto found = context.converted.replacements.find(*id); found != context.converted.replacements.end()) {
        pending.push_back(&found->second);
      } else if (const pdf::Object* source = context.document.find(*id)) {
        pending.push_back(source);
      } else {
        return malformed_blob(fmt::format("reference to missing {}", object_label(*id)));
      }
    }
  }
  return visited;
}

// For the conversion of one page, the tint transforms the mapper evaluates spend the budget
// of the page's source file.
class EvaluationScope {
 public:
  // Puts the budget in the caches and remembers the earlier pointer, which the destructor restores
  // on every way out of the conversion.
  EvaluationScope(ConversionCaches& caches, EvaluationBudget& budget)
      : caches_(caches), previous_(std::exchange(caches.evaluation, &budget)) {}
  EvaluationScope(const EvaluationScope&) = delete;
  EvaluationScope& operator=(const EvaluationScope&) = delete;
  ~EvaluationScope() { caches_.evaluation = previous_; }

 private:
  ConversionCaches& caches_;
  EvaluationBudget* previous_;
};

}  // namespace

std::expected<ColorConverter, ConvertError> new_color_converter(ColorSettings settings) {
  // The mapper and the converter hold the same caches, which is how a budget set through
  // EvaluationScope reaches the mapper.
  auto caches = std::make_shared<ConversionCaches>();
  auto mapper = new_color_mapper(std::move(settings), caches);
  if (!mapper) return std::unexpected(mapper.error());
  return ColorConverter(std::move(caches), std::make_unique<IccColorMapper>(std::move(*mapper)));
}

std::expected<void, ConvertError> convert_blob(ColorConverter& converter, PageForm& page) {
  if (!page.extra_xobjects.empty() && !page.objects.empty()) {
    return std::unexpected(ConvertError::unsupported("a blob with both imported objects and extra XObjects"));
  }
  pdf::Document table;
  table.set_decode_budget(converter.decode_budget);
  for (auto& [id, object] : page.objects) table.set(id, std::move(object));
  page.objects.clear();
  // The first page of a source path creates the entry; later pages find it and reuse its
  // replacements and functions.
  ConvertedObjects& converted = converter.sources.try_emplace(page.source_path, *converter.numbers).first->second;
  std::vector<std::string> extra_names;
  for (const auto& entry : page.extra_xobjects) extra_names.push_back(entry.first);
  ConversionContext context{.extra_xobjects = std::move(extra_names),
                            .document = table,
                            .caches = *converter.caches,
                            .mapper = *converter.mapper,
                            .converted = converted,
                            .spool = converter.spool};
  const EvaluationScope evaluation(*converter.caches, converted.functions.evaluation());

  auto result = convert_page(context, page);
  // Comes before the reachability walk, which must see the replacements and the dictionary as this
  // step leaves them.
  if (result) {
    if (auto spots = convert_spot_alternates(context, result->dict); !spots) result = std::unexpected(spots.error());
  }
  std::expected<std::set<pdf::ObjectId>, ConvertError> reached =
      result ? reachable_objects(context, result->dict) : std::unexpected(result.error());
  if (!reached) {
    // So far only the page's objects have been taken away, so only they are put back.
    for (const auto& [id, object] : table.objects()) page.objects.emplace_back(id, object);
    return std::unexpected(reached.error());
  }
  for (pdf::ObjectId id : *reached) {
    if (auto found = converted.replacements.find(id); found != converted.replacements.end()) {
      page.objects.emplace_back(id, found->second);
    } else {
      // reachable_objects fails on an id found in neither place, so an id without a replacement is
      // in the table.
      page.objects.emplace_back(id, std::move(*table.find(id)));
    }
  }
  page.content = std::move(result->content);
  page.dict = std::move(result->dict);
  page.extra_xobjects = std::move(result->extra_xobjects);
  return {};
}

std::expected<RewrittenContent, ConvertError> rewrite_scope_content(ConversionContext& context,
                                                                    std::string_view content,
                                                                    const NamedColorSpaces& named) {
  // The rewrite reserves the size of what it rewrites: that is taken before it is made,
  // and what it grew beyond once it is.
  const std::shared_ptr<pdf::DecodeBudget>& budget = context.document.decode_budget();
  auto charge = std::make_unique<pdf::DecodeCharge>(budget);
  auto over_budget = [&] {
    return std::unexpected(stream_decode_error(pdf::StreamDecodeError::over_budget(charge->capacity())));
  };
  // For 1000 bytes of content, 1000 are charged before the rewrite; if the result's capacity is
  // 1400, another 400 follow. A result with a smaller capacity gives nothing back here.
  if (!charge->add(content.size())) return over_budget();
  ScopeMapper mapper(context.mapper, named, budget);
  auto rewritten = rewrite_content_colors(content, named, mapper);
  if (!rewritten) return std::unexpected(rewritten.error());
  if (rewritten->capacity() > content.size() && !charge->add(rewritten->capacity() - content.size())) {
    return over_budget();
  }
  // Without an open scope, the names are dropped.
  if (!context.scopes.empty())
    context.scopes.back().kept_names.insert(mapper.kept_names().begin(), mapper.kept_names().end());
  return RewrittenContent{std::move(*rewritten), std::move(charge)};
}

std::expected<void, ConvertError> convert_transparency_group(ConversionContext& context, pdf::Dictionary& dict) {
  const pdf::Object* value = dict.get("Group");
  if (value == nullptr) return {};
  auto group = resolve_dictionary(context.document, *value, "/Group");
  if (!group) return std::unexpected(group.error());
  if (!(*group)->contains("CS")) return {};
  // The group may be an indirect object that others share, so a copy is changed and stored
  // directly, and the source object stays as it is.
  pdf::Dictionary copy = **group;
  copy.set("CS", pdf::Object::name(output_device_space(context.mapper.output_family())));
  dict.set("Group", pdf::Object(std::move(copy)));
  return {};
}

}  // namespace folv::color
