/*
 * Walks the page dictionary and the objects it reaches by reference, and swaps the alternate and
 * tint transform of the kept spot spaces it finds. The page is changed in place. For other objects
 * holds_rgb_spot looks first, and only on a hit is a copy rewritten and stored as a replacement.
 * give_alternate samples the old tint transform through the mapper. Replacements and sampled
 * functions live in the context, so later calls with the same context reuse them.
 */
#include "spaces/spot_alternates.hpp"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "folv/pdf/references.hpp"
#include "profiles/output_family.hpp"
#include "content/shading.hpp"

namespace folv::color {
namespace {

using Kind = PdfColorSpace::Kind;

// ICC-based spaces are judged by channel count alone: three channels count as RGB.
bool rgb_family(const PdfColorSpace& space) {
  switch (space.kind()) {
    case Kind::DeviceRGB:
    case Kind::CalRGB:
    case Kind::Lab: return true;
    case Kind::ICCBased: return std::get<PdfColorSpace::ICCBased>(space.value).channels == 3;
    case Kind::DeviceGray:
    case Kind::DeviceCMYK:
    case Kind::CalGray:
    case Kind::Indexed:
    case Kind::Separation:
    case Kind::DeviceN:
    case Kind::Pattern: return false;
  }
  std::unreachable();
}

// Four elements are the least that is needed, since give_alternate writes to indices 2 and 3. A
// first element that is no name gives an empty optional, which equals neither text.
bool is_spot_array(const pdf::Array& array) {
  if (array.size() < 4) return false;
  auto family = array[0].as_name();
  return family == "Separation" || family == "DeviceN";
}

// The alternate of a parsed Separation or DeviceN space.
const PdfColorSpace& alternate_of(const PdfColorSpace& space) {
  if (const auto* separation = std::get_if<PdfColorSpace::Separation>(&space.value)) return *separation->alternate;
  return *std::get<PdfColorSpace::DeviceN>(space.value).alternate;
}

// A single pass over one page. It keeps a reference to the context, which must outlive it.
class SpotAlternates {
 public:
  explicit SpotAlternates(ConversionContext& context) : context_(context) {}

  std::expected<void, ConvertError> run(pdf::Dictionary& page) {
    std::vector<pdf::ObjectId> pending;
    for (auto& entry : page) {
      // Rewriting comes before collecting, so the references gathered are those of the dictionary
      // as it now stands.
      if (auto changed = rewrite(*page.get(entry.key)); !changed) return std::unexpected(changed.error());
      pdf::collect_references(entry.value, pending);
    }
    std::set<pdf::ObjectId> visited;
    while (!pending.empty()) {
      const pdf::ObjectId id = pending.back();
      pending.pop_back();
      // Objects can refer back to one another; handling an id once is what ends such cycles.
      if (!visited.insert(id).second) continue;
      const pdf::Object* current = find(id);
      // A reference that leads to no object is passed over without an error.
      if (current == nullptr) continue;
      pdf::collect_references(*current, pending);
      auto holds = holds_rgb_spot(*current);
      if (!holds) return std::unexpected(with_object_context(std::move(holds.error()), id));
      if (!*holds) continue;
      // The change is made on a copy because `current` is const and may point into the
      // replacements. Objects without a hit are skipped above, so they get no replacement.
      pdf::Object copy = *current;
      if (auto changed = rewrite(copy); !changed) return std::unexpected(with_object_context(changed.error(), id));
      context_.converted.replacements.insert_or_assign(id, std::move(copy));
    }
    return {};
  }

 private:
  // Replacements come first, so a change made earlier is built upon and not lost when the object
  // is met again.
  const pdf::Object* find(pdf::ObjectId id) const {
    if (auto found = context_.converted.replacements.find(id); found != context_.converted.replacements.end()) {
      return &found->second;
    }
    return context_.document.find(id);
  }

  // Whether `array` is a kept spot space over an RGB-family alternate.
  std::expected<bool, ConvertError> is_rgb_spot(const pdf::Array& array) {
    // The cheap test on the array's shape spares parsing every array in the document.
    if (!is_spot_array(array)) return false;
    // An array that does not read as a colour space is no space the content can use.
    auto space = parse_color_space(context_.caches, context_.converted.functions, context_.document, pdf::Object(array));
    if (!space || !rgb_family(alternate_of(*space))) return false;
    // The mapper is asked with the space's initial colour. An empty answer means that it keeps the
    // space, and only then does the space count; a space that it converts needs no new alternate.
    auto probe = context_.mapper.map_color(*space, initial_color(*space));
    if (!probe) return std::unexpected(probe.error());
    return !*probe;
  }

  // Whether the object holds such a space itself, not through a reference.
  std::expected<bool, ConvertError> holds_rgb_spot(const pdf::Object& object) {
    if (const pdf::Array* array = object.as_array()) {
      auto spot = is_rgb_spot(*array);
      // Returns at once on an error as well as on a hit; only a clear no goes on to the elements.
      if (!spot || *spot) return spot;
      for (const pdf::Object& element : *array) {
        auto inner = holds_rgb_spot(element);
        if (!inner || *inner) return inner;
      }
      return false;
    }
    const pdf::Dictionary* dict = object.as_dictionary();
    // For a stream, its dictionary is searched; the stream's bytes are not.
    if (const pdf::Stream* stream = object.as_stream()) dict = &stream->dict;
    if (dict == nullptr) return false;
    for (const auto& entry : *dict) {
      auto inner = holds_rgb_spot(entry.value);
      if (!inner || *inner) return inner;
    }
    return false;
  }

  // Gives every such space the object holds itself its CMYK alternate.
  std::expected<void, ConvertError> rewrite(pdf::Object& object) {
    // Follows the same path as holds_rgb_spot but goes on after a hit, since one object can hold
    // several such spaces. A matching array is not entered further.
    if (pdf::Array* array = object.as_array()) {
      auto spot = is_rgb_spot(*array);
      if (!spot) return std::unexpected(spot.error());
      if (*spot) return give_alternate(*array);
      for (pdf::Object& element : *array) {
        if (auto done = rewrite(element); !done) return done;
      }
      return {};
    }
    pdf::Dictionary* dict = object.as_dictionary();
    if (pdf::Stream* stream = object.as_stream()) dict = &stream->dict;
    if (dict == nullptr) return {};
    // Values are changed in place through their keys and no key is added or removed, so the loop
    // stays valid.
    for (const auto& entry : *dict) {
      if (auto done = rewrite(*dict->get(entry.key)); !done) return done;
    }
    return {};
  }

  // The key is the array's text before any change, with references as written, so spaces written
  // alike share one function.
  std::expected<void, ConvertError> give_alternate(pdf::Array& array) {
    const std::string key = pdf::to_pdf_syntax(pdf::Object(array));
    auto made = functions_.find(key);
    if (made == functions_.end()) {
      auto space = parse_color_space(context_.caches, context_.converted.functions, context_.document, pdf::Object(array));
      if (!space) return std::unexpected(space.error());
      // One 0..1 pair for each colorant: a DeviceN space of two colorants is sampled over two
      // inputs.
      const std::vector<DomainPair> domain(component_count(*space), DomainPair{0, 1});
      auto sampled =
          sample_shading_function(context_.document, context_.converted.functions, array[3], domain, alternate_of(*space), context_.mapper);
      if (!sampled) {
        return std::unexpected(with_context(std::move(sampled.error()), fmt::format("tint transform of {}", key)));
      }
      if (!*sampled) return {};  // the mapper keeps the alternate as it is
      auto id = context_.converted.add(pdf::Object(std::move(**sampled)));
      if (!id) return std::unexpected(id.error());
      // Recorded only once the function has been added, so a failure leaves no entry behind.
      made = functions_.emplace(key, *id).first;
    }
    // Both elements must change together, because the number of values the function returns has to
    // fit the alternate. The names and any further elements stay. With a CMYK alternate the array
    // no longer counts as RGB-family, so a later visit leaves it alone.
    array[2] = pdf::Object::name(output_device_space(context_.mapper.output_family()));
    array[3] = pdf::Object(made->second);
    return {};
  }

  // Has to stay declared ahead of functions_, whose initializer reads it: members are initialized
  // in the order of declaration.
  ConversionContext& context_;
  // The tint transform made for each space, by its PDF text.
  std::map<std::string, pdf::ObjectId>& functions_ = context_.converted.spot_alternates;
};

}  // namespace

std::expected<void, ConvertError> convert_spot_alternates(ConversionContext& context, pdf::Dictionary& page) {
  if (context.mapper.output_family() != OutputFamily::Cmyk) return {};
  return SpotAlternates(context).run(page);
}

}  // namespace folv::color
