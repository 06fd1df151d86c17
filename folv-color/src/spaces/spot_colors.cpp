/*
 * Opens a PDF and gathers the spot colorant names found through the resources of its pages.
 * scan_page looks up the /Resources of a page, inherited if need be, and scan_resources hands the
 * entries of the categories to the handlers. These go down into forms, tiling patterns, Type 3
 * fonts and soft masks, and end at colour spaces, whose parsing fills the cache that names()
 * reads. One scan serves the whole document, so its record of what was walked holds across pages.
 * The first error ends the run.
 */
#include "folv/color/spot_colors.hpp"

#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "spaces/color_space.hpp"
#include "converter/conversion_caches.hpp"
#include "converter/conversion_context.hpp"
#include "content/convert_resources.hpp"
#include "folv/core/text.hpp"
#include "folv/pdf/page_tree.hpp"
#include "folv/pdf/source.hpp"
#include "folv/pdf/syntax.hpp"

namespace folv::color {
namespace {

// A page and at most this many ancestors less one are searched for /Resources.
constexpr int kAncestorLimit = 64;
// Resource dictionaries nested in one another at most this deep: forms, patterns and Type 3
// fonts held directly in their parents are not counted by the object nesting limit.
constexpr int kResourceDepthLimit = 64;

using Done = std::expected<void, ConvertError>;

std::unexpected<ConvertError> malformed_spot(std::string text) {
  return std::unexpected(ConvertError::malformed(std::move(text)));
}

// Touches failures only, so a call can be wrapped directly in a return statement.
Done in_context(Done done, std::string_view context) {
  if (!done) return std::unexpected(with_context(std::move(done.error()), context));
  return done;
}

std::string_view kind_of(const pdf::Object& object) { return pdf::object_type_name(object); }

// The dictionary of a dictionary or a stream; null for other kinds.
const pdf::Dictionary* dictionary_or_stream(const pdf::Object& object) {
  if (const pdf::Stream* stream = object.as_stream()) return &stream->dict;
  return object.as_dictionary();
}

// A missing key counts as no match, and so does a value that is no name, because the empty
// optional differs from every text.
bool name_is(const pdf::Dictionary& dict, std::string_view key, std::string_view name) {
  const pdf::Object* value = dict.get(key);
  return value != nullptr && value->as_name() == name;
}

// The state of one scan. Every colour space met is parsed into `caches_`, which collects the
// colorant names. Identity keeps the work linear on hostile files: a resource dictionary or
// category dictionary is walked once wherever it is reached from (so cycles through resources
// end), a referenced object is scanned once, and a colour space is parsed once per distinct
// text (references written as such).
class SpotScan {
 public:
  // Keeps a reference, so the document must outlive the scan.
  explicit SpotScan(const pdf::Document& document) : document_(document) {}

  // Takes the nearest /Resources, that of the page itself before those of its ancestors.
  // Dictionaries are not merged: the search stops at the first one found.
  Done scan_page(pdf::ObjectId id) {
    const std::string label = object_label(id);
    auto page = document_.dictionary(id);
    if (!page) return malformed_spot(fmt::format("{} is not a page dictionary: {}", label, page.error().text()));
    const pdf::Dictionary* node = *page;
    const pdf::Object* resources = node->get("Resources");
    for (int ancestors = 0; resources == nullptr;) {
      const pdf::Object* parent = node->get("Parent");
      const auto parent_id = parent != nullptr ? parent->as_reference() : std::nullopt;
      // The top of the tree was reached without any /Resources, which is a page with nothing to
      // scan and no error.
      if (!parent_id) return {};
      // Counted before the ancestor is read: 63 ancestors can be searched, and the step to a 64th
      // fails. This also ends a /Parent chain that runs in a circle.
      if (++ancestors == kAncestorLimit) {
        return malformed_spot(fmt::format("{} has more than {} ancestors", label, kAncestorLimit));
      }
      auto ancestor = document_.dictionary(*parent_id);
      if (!ancestor) {
        return malformed_spot(
            fmt::format("cannot read ancestor {}: {}", object_label(*parent_id), ancestor.error().text()));
      }
      node = *ancestor;
      resources = node->get("Resources");
    }
    const std::string what = fmt::format("{} /Resources", label);
    // The label goes in twice: once for a value that is no dictionary, once as context for errors
    // from inside the walk.
    return scan_resources_value(*resources, what, what);
  }

  // Copies the names out, so the result does not depend on the scan staying alive.
  std::vector<std::string> names() const { return {caches_.spot_names.begin(), caches_.spot_names.end()}; }

 private:
  using Handler = Done (SpotScan::*)(const pdf::Object&);

  // The resources dictionary `value` names, unless already walked. `what` starts the messages
  // of a value that is no dictionary; `context`, when given, goes before the walk's errors. A
  // referenced dictionary counts towards the object nesting limit while it is walked.
  Done scan_resources_value(const pdf::Object& value, std::string_view what, std::string_view context = {}) {
    auto dict = resolve_dictionary(document_, value, what);
    if (!dict) return std::unexpected(std::move(dict.error()));
    // Marked before the walk, so a dictionary met again inside its own walk returns here and the
    // cycle ends. Identity is the address: two dictionaries with equal content are walked
    // separately.
    if (!resources_taken_.insert(*dict).second) return {};
    // Stands after the test above, so meeting a known dictionary at full depth is no error. The
    // outermost dictionary enters at depth 0, so 64 can be open at once and a 65th fails.
    if (resource_depth_ == kResourceDepthLimit) {
      return malformed_spot(fmt::format("resources nested deeper than {}", kResourceDepthLimit));
    }
    std::optional<pdf::ObjectId> id;
    // Only a reference has an id to put on visiting_; dictionaries held directly are bounded by
    // resource_depth_ alone.
    if (value.is_reference()) {
      auto entered = enterable(document_, visiting_, value);
      if (!entered) return std::unexpected(std::move(entered.error()));
      id = entered->id;
      visiting_.push_back(*id);
    }
    ++resource_depth_;
    // The result is held back so that the depth and visiting_ are restored on failure as well as
    // on success.
    Done done = scan_resources(**dict);
    --resource_depth_;
    if (id) visiting_.pop_back();
    return context.empty() ? done : in_context(std::move(done), context);
  }

  // Colour spaces and XObjects stand outside the table of handlers: the first are remembered by
  // their text instead of an object id, and the second must be references.
  Done scan_resources(const pdf::Dictionary& resources) {
    if (auto spaces = category(resources, "ColorSpace"); !spaces) {
      return std::unexpected(std::move(spaces.error()));
    } else if (*spaces != nullptr) {
      for (const auto& [key, value] : **spaces) {
        if (auto done = scan_color_space(value, fmt::format("/ColorSpace /{}", name_text(key))); !done) return done;
      }
    }
    if (auto xobjects = category(resources, "XObject"); !xobjects) {
      return std::unexpected(std::move(xobjects.error()));
    } else if (*xobjects != nullptr) {
      for (const auto& [key, value] : **xobjects) {
        const std::string name = name_text(key);
        // A PDF stream has to be an indirect object, so a direct value cannot be an XObject.
        if (!value.is_reference()) {
          return malformed_spot(fmt::format("/XObject /{} is a {}, expected a reference", name, kind_of(value)));
        }
        if (auto done = scan_object_once(value, &SpotScan::scan_xobject); !done) {
          return in_context(std::move(done), fmt::format("/XObject /{}", name));
        }
      }
    }
    static constexpr std::pair<std::string_view, Handler> kCategories[] = {
        {"Shading", &SpotScan::scan_shading},
        {"Pattern", &SpotScan::scan_pattern},
        {"ExtGState", &SpotScan::scan_ext_gstate},
        {"Font", &SpotScan::scan_font},
    };
    for (const auto& [key, handler] : kCategories) {
      auto entries = category(resources, key);
      if (!entries) return std::unexpected(std::move(entries.error()));
      if (*entries == nullptr) continue;
      for (const auto& [name, value] : **entries) {
        // Entries of these categories may be direct; the handler then gets the value as it stands.
        if (auto done = scan_object_once(value, handler); !done) {
          return in_context(std::move(done), fmt::format("/{} /{}", key, name_text(name)));
        }
      }
    }
    return {};
  }

  // The category dictionary under `key`; null when absent or already walked.
  std::expected<const pdf::Dictionary*, ConvertError> category(const pdf::Dictionary& resources, std::string_view key) {
    const pdf::Object* value = resources.get(key);
    // Null inside a success means nothing to walk, so callers test for an error first and for null
    // second.
    if (value == nullptr) return nullptr;
    auto dict = resolve_dictionary(document_, *value, fmt::format("/{}", key));
    if (!dict) return std::unexpected(std::move(dict.error()));
    // The key is part of the record, so one dictionary serving two categories is walked for both.
    // The set stores only a view of the key, whose characters must therefore outlive it; the
    // callers pass string literals.
    if (!categories_taken_.insert({*dict, key}).second) return nullptr;
    return *dict;
  }

  // Runs the handler on the object behind a reference, once per object id, so a shading reached
  // from a pattern and again from /Shading is scanned a single time. Direct values have no id and
  // go straight to the handler.
  Done scan_object_once(const pdf::Object& value, Handler handler) {
    if (!value.is_reference()) return (this->*handler)(value);
    // A reference that does not resolve is not reported here; it goes on to enterable, whose error
    // is returned.
    if (auto resolved = document_.resolve(value); resolved && resolved->id && walked_.contains(*resolved->id)) {
      return {};
    }
    auto entered = enterable(document_, visiting_, value);
    if (!entered) return std::unexpected(std::move(entered.error()));
    const pdf::ObjectId id = *entered->id;
    // On the list only while the handler runs, so the list is the path from the page to the
    // current object. Push and pop must stay paired around the call.
    visiting_.push_back(id);
    Done done = (this->*handler)(*entered->object);
    visiting_.pop_back();
    if (!done) return std::unexpected(with_object_context(std::move(done.error()), id));
    // Noted after success only; during the walk the id stands in visiting_ instead.
    walked_.insert(id);
    return {};
  }

  Done scan_nested_resources(const pdf::Dictionary& owner) {
    const pdf::Object* resources = owner.get("Resources");
    if (resources == nullptr) return {};
    return scan_resources_value(*resources, "/Resources");
  }

  // The parsed space itself is dropped; what counts is what the parsing leaves in caches_. The
  // text is noted only after a successful parse.
  Done scan_color_space(const pdf::Object& value, std::string_view context) {
    std::string text;
    pdf::syntax::append_object(text, value);
    if (spaces_parsed_.contains(text)) return {};
    if (auto space = parse_color_space(caches_, functions_, document_, value); !space) {
      return std::unexpected(with_context(std::move(space.error()), context));
    }
    spaces_parsed_.insert(std::move(text));
    return {};
  }

  Done scan_font(const pdf::Object& object) {
    const pdf::Dictionary* font = object.as_dictionary();
    if (font == nullptr) return malformed_spot(fmt::format("font is a {}, expected a dictionary", kind_of(object)));
    // Type 3 glyphs are drawn by content streams with resources of their own; fonts of other
    // subtypes are accepted without a further look.
    if (!name_is(*font, "Subtype", "Type3")) return {};
    return scan_nested_resources(*font);
  }

  // Type 1, a tiling pattern, is searched through its own resources, which may be absent. Type 2
  // must have a /Shading and may have an /ExtGState. Other types are malformed.
  Done scan_pattern(const pdf::Object& object) {
    const pdf::Dictionary* pattern = dictionary_or_stream(object);
    if (pattern == nullptr) {
      return malformed_spot(fmt::format("pattern is a {}, expected a dictionary or stream", kind_of(object)));
    }
    const pdf::Object* type = pattern->get("PatternType");
    const auto pattern_type = type != nullptr ? type->as_integer() : std::nullopt;
    if (!pattern_type) return malformed_spot("pattern without an integer /PatternType");
    if (*pattern_type == 1) return scan_nested_resources(*pattern);
    if (*pattern_type != 2) return malformed_spot(fmt::format("unknown pattern type {}", *pattern_type));
    const pdf::Object* shading = pattern->get("Shading");
    if (shading == nullptr) return malformed_spot("shading pattern without /Shading");
    if (auto done = scan_object_once(*shading, &SpotScan::scan_shading); !done) {
      return in_context(std::move(done), "pattern /Shading");
    }
    const pdf::Object* state = pattern->get("ExtGState");
    if (state == nullptr) return {};
    return in_context(scan_object_once(*state, &SpotScan::scan_ext_gstate), "pattern /ExtGState");
  }

  // The colour space is the one part examined, and a shading without it is malformed.
  Done scan_shading(const pdf::Object& object) {
    const pdf::Dictionary* shading = dictionary_or_stream(object);
    if (shading == nullptr) {
      return malformed_spot(fmt::format("shading is a {}, expected a dictionary or stream", kind_of(object)));
    }
    const pdf::Object* space = shading->get("ColorSpace");
    if (space == nullptr) return malformed_spot("shading has no /ColorSpace");
    return scan_color_space(*space, "shading /ColorSpace");
  }

  Done scan_xobject(const pdf::Object& object) {
    const pdf::Stream* stream = object.as_stream();
    if (stream == nullptr) return malformed_spot(fmt::format("XObject is a {}, expected a stream", kind_of(object)));
    const pdf::Dictionary& dict = stream->dict;
    // A form can bring colour spaces in two ways: the /CS of its transparency group, which is
    // optional, and its own resources.
    if (name_is(dict, "Subtype", "Form")) {
      if (const pdf::Object* group_value = dict.get("Group")) {
        auto group = resolve_dictionary(document_, *group_value, "/Group");
        if (!group) return std::unexpected(std::move(group.error()));
        if (const pdf::Object* space = (*group)->get("CS")) {
          if (auto done = scan_color_space(*space, "/Group /CS"); !done) return done;
        }
      }
      return scan_nested_resources(dict);
    }
    if (name_is(dict, "Subtype", "Image")) {
      // An image mask is painted in the current colour and has no space of its own. Comparing the
      // optional with true lets a value that is no boolean count as not set.
      if (const pdf::Object* mask = dict.get("ImageMask"); mask != nullptr && mask->as_boolean() == true) return {};
      const pdf::Object* space = dict.get("ColorSpace");
      if (space == nullptr) return malformed_spot("image has no /ColorSpace");
      return scan_color_space(*space, "image /ColorSpace");
    }
    const pdf::Object* subtype = dict.get("Subtype");
    const auto name = subtype != nullptr ? subtype->as_name() : std::nullopt;
    // A missing subtype, or one that is no name, is shown as an empty quoted text.
    return std::unexpected(ConvertError::unsupported(
        fmt::format("XObject of subtype {}", core::text::quoted(name ? name_text(*name) : std::string()))));
  }

  // Two entries can lead to colours: the soft mask and the font. Both are optional.
  Done scan_ext_gstate(const pdf::Object& object) {
    const pdf::Dictionary* state = object.as_dictionary();
    if (state == nullptr)
      return malformed_spot(fmt::format("ExtGState is a {}, expected a dictionary", kind_of(object)));
    if (const pdf::Object* smask = state->get("SMask")) {
      if (auto done = scan_soft_mask(*smask); !done) return done;
    }
    const pdf::Object* fonts = state->get("Font");
    if (fonts == nullptr) return {};
    auto resolved = document_.resolve(*fonts);
    // A failed resolve and a value of another kind end in the same message.
    const pdf::Array* array = resolved ? resolved->object->as_array() : nullptr;
    if (array == nullptr) return malformed_spot("ExtGState /Font is not an array");
    if (array->empty()) return malformed_spot("ExtGState /Font is empty");
    // The array holds a font and its size, so only the first element is scanned.
    return in_context(scan_object_once(array->front(), &SpotScan::scan_font), "ExtGState /Font");
  }

  // /None switches masking off and leaves nothing to scan; any other name is malformed. The group
  // under /G is a form, so it is scanned as an XObject and brings in its group space and
  // resources.
  Done scan_soft_mask(const pdf::Object& smask) {
    if (auto name = smask.as_name()) {
      if (*name == "None") return {};
      return malformed_spot(fmt::format("/SMask /{} is neither a dictionary nor /None", name_text(*name)));
    }
    auto resolved = document_.resolve(smask);
    const pdf::Dictionary* mask = resolved ? resolved->object->as_dictionary() : nullptr;
    if (mask == nullptr) return malformed_spot("/SMask is not a dictionary");
    const pdf::Object* group = mask->get("G");
    if (group == nullptr) return malformed_spot("soft mask without /G");
    return in_context(scan_object_once(*group, &SpotScan::scan_xobject), "soft mask /G");
  }

  // Filled by parse_color_space over the whole scan; the result is read from its spot_names.
  ConversionCaches caches_;
  FunctionCache functions_;
  const pdf::Document& document_;
  // Ids of the objects open at the moment, outermost first.
  std::vector<pdf::ObjectId> visiting_;
  // Ids of the objects whose scan is finished.
  std::set<pdf::ObjectId> walked_;
  // Addresses of dictionaries, which mean something only while the document keeps those objects in
  // place.
  std::unordered_set<const pdf::Dictionary*> resources_taken_;
  std::set<std::pair<const pdf::Dictionary*, std::string_view>> categories_taken_;
  std::unordered_set<std::string> spaces_parsed_;
  // Counts the resource dictionaries now open, direct and referenced alike.
  int resource_depth_ = 0;
};

}  // namespace

// A file that cannot be opened is reported as malformed, and a failure while scanning carries its
// page number. A document without spot colours gives an empty list.
std::expected<std::vector<std::string>, ConvertError> collect_spot_colors(const std::filesystem::path& path) {
  auto document = pdf::open_source_pdf(path);
  if (!document) return malformed_spot(document.error().message());
  SpotScan scan(*document);
  for (const auto& [number, id] : pdf::page_map(*document)) {
    if (auto done = scan.scan_page(id); !done) {
      return std::unexpected(with_context(std::move(done.error()), fmt::format("page {}", number)));
    }
  }
  return scan.names();
}

}  // namespace folv::color
