/*
 * Parses PDF colour space objects into PdfColorSpace values and answers questions about them, such
 * as component count and starting colour. A parse starts at depth 0, and a name or an array leads
 * to one branch per family; branches with a base or alternate space call back into the parser one
 * level deeper. CIE parameters, ICC profiles and tint functions are put in the shared caches, and
 * the value keeps just their keys. Colorant names gather in a pending list during the parse and
 * are published as spot names once the whole parse has succeeded.
 */
#include "spaces/color_space.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "spaces/cie_parameters.hpp"
#include "spaces/color_space_readers.hpp"
#include "content/content_lexer.hpp"
#include "converter/conversion_context.hpp"
#include "folv/core/text.hpp"
#include "log_targets.hpp"

namespace folv::color {
namespace {

using Kind = PdfColorSpace::Kind;
using ParsedSpace = std::expected<PdfColorSpace, ConvertError>;
using namespace color_space;

std::unexpected<ConvertError> malformed_space(std::string text) {
  return std::unexpected(ConvertError::malformed(std::move(text)));
}

// The alternative passed in alone decides the kind, because kind() is the variant's index. The
// variant and the Kind enum must therefore list their entries in the same order.
PdfColorSpace space(auto value) { return PdfColorSpace{std::move(value)}; }

enum class Branch : std::uint8_t { Indexed, Cie, Pattern, DeviceN, IccBased, Separation };

// Element counts include the family name itself, so 4 for Indexed means the name, base, hival and
// lookup.
struct SpaceFamilyRow {
  std::string_view family;
  std::size_t min_elements;
  std::size_t max_elements;
  std::string_view text;  // the family in messages
  Branch branch;
};

// Lookup is by the first column, while messages and the Cie branch use the text column. For the
// three CIE rows both columns must stay equal, because cie() and parse_cie_parameters compare that
// text with the family names.
constexpr std::array<SpaceFamilyRow, 9> kSpaceFamilies = {{
    {"I", 4, 4, "Indexed", Branch::Indexed},
    {"Indexed", 4, 4, "Indexed", Branch::Indexed},
    {"Lab", 2, 2, "Lab", Branch::Cie},
    {"CalRGB", 2, 2, "CalRGB", Branch::Cie},
    {"CalGray", 2, 2, "CalGray", Branch::Cie},
    {"Pattern", 1, 2, "Pattern", Branch::Pattern},
    {"DeviceN", 4, 5, "DeviceN", Branch::DeviceN},
    {"ICCBased", 2, 2, "ICCBased", Branch::IccBased},
    {"Separation", 4, 4, "Separation", Branch::Separation},
}};

// Serves one parse and holds references, so the caches and the document must outlive it. Results
// reach the caches as the parse goes along, even if a later step fails.
class SpaceParser {
 public:
  SpaceParser(ConversionCaches& caches, FunctionCache& functions, const pdf::Document& document)
      : caches_(caches), functions_(functions), document_(document) {}

  ParsedSpace parse(const pdf::Object& object, int depth) {
    // The top-level object has depth 0 and depth 8 is still accepted, so a space that refers to
    // itself ends here with an error instead of recursing without end.
    if (depth > kColorSpaceDepthLimit) return malformed_space("colour space nesting is too deep or cyclic");
    auto resolved = resolve_object(document_, object);
    if (!resolved) return std::unexpected(resolved.error());
    if ((*resolved)->as_name()) return named(**resolved);
    if (const pdf::Array* array = (*resolved)->as_array()) return parse_array(*array, depth);
    return malformed_space(
        fmt::format("colour space is a {}, expected a name or an array", pdf::object_type_name(**resolved)));
  }

 private:
  ParsedSpace named(const pdf::Object& object) {
    auto name = read_name(document_, object, "colour space");
    if (!name) return std::unexpected(name.error());
    if (*name == "DeviceGray" || *name == "G") return space(PdfColorSpace::DeviceGray{});
    if (*name == "DeviceRGB" || *name == "RGB") return space(PdfColorSpace::DeviceRGB{});
    if (*name == "DeviceCMYK" || *name == "CMYK") return space(PdfColorSpace::DeviceCMYK{});
    if (*name == "Pattern") return space(PdfColorSpace::Pattern{});
    // These names are valid families but mean nothing without parameters; listing them gives a
    // clearer message than the unknown-name one below.
    static constexpr std::string_view kNeedParameters[] = {"CalGray", "CalRGB", "Lab",        "ICCBased",
                                                           "Indexed", "I",      "Separation", "DeviceN"};
    if (std::ranges::find(kNeedParameters, *name) != std::end(kNeedParameters)) {
      return malformed_space(fmt::format("colour space /{} needs its array parameters", *name));
    }
    return malformed_space(fmt::format("unknown colour space name /{}", *name));
  }

  ParsedSpace parse_array(const pdf::Array& array, int depth) {
    if (array.empty()) return malformed_space("colour space array is empty");
    auto family = read_name(document_, array[0], "colour space array family");
    if (!family) return std::unexpected(family.error());
    const auto row = std::ranges::find(kSpaceFamilies, *family, &SpaceFamilyRow::family);
    if (row == kSpaceFamilies.end()) return malformed_space(fmt::format("unknown colour space family /{}", *family));
    // The branches index the array without further checks, so its length has to be settled here.
    // Only Pattern may have a single element, and pattern() tests for that itself.
    if (auto ok = check_array_length(array.size(), row->min_elements, row->max_elements, row->text); !ok) {
      return std::unexpected(ok.error());
    }
    switch (row->branch) {
      case Branch::Indexed: return indexed(array, depth);
      case Branch::Cie: return cie(row->text, array[1]);
      case Branch::Pattern: return pattern(array, depth);
      case Branch::DeviceN: return device_n(array, depth);
      case Branch::IccBased: return icc_based(array[1], depth);
      case Branch::Separation: return separation(array, depth);
    }
    std::unreachable();
  }

  ParsedSpace cie(std::string_view family, const pdf::Object& parameters) {
    auto key = parse_cie_parameters(caches_, document_, family, parameters);
    if (!key) return std::unexpected(key.error());
    if (family == "CalGray") return space(PdfColorSpace::CalGray{std::move(*key)});
    if (family == "CalRGB") return space(PdfColorSpace::CalRGB{std::move(*key)});
    return space(PdfColorSpace::Lab{std::move(*key)});
  }

  // A usable profile gives an ICCBased space. A contradicting one gives whatever space
  // icc_alternate finds, so the result may be of another kind, such as DeviceRGB.
  ParsedSpace icc_based(const pdf::Object& stream, int depth) {
    auto icc = parse_icc_based(caches_, document_, stream);
    if (!icc) return std::unexpected(icc.error());
    if (auto* parsed = std::get_if<IccBasedSpace>(&*icc)) {
      return space(PdfColorSpace::ICCBased{parsed->channels, std::move(parsed->digest)});
    }
    return icc_alternate(stream, std::get<IccContradiction>(*icc), depth);
  }

  // A profile that contradicts /N cannot describe samples of /N components; the stream's
  // /Alternate (by default the device space of /N) does.
  ParsedSpace icc_alternate(const pdf::Object& object, const IccContradiction& contradiction, int depth) {
    // Indexed by channel count. Entries 0 and 2 are just padding, since parse_icc_based lets
    // through 1, 3 and 4 alone.
    static constexpr std::string_view kDefaults[] = {"", "DeviceGray", "", "DeviceRGB", "DeviceCMYK"};
    // The stream is resolved again to get its object id, which the warning below needs.
    // parse_icc_based has already found it to be a stream, so as_stream is used without a null
    // test.
    auto resolved = document_.resolve(object);
    if (!resolved) return malformed_space(contradiction.text);
    const pdf::Object* given = resolved->object->as_stream()->dict.get("Alternate");
    const pdf::Object alternate = given ? *given : pdf::Object::name(kDefaults[contradiction.channels]);
    auto parsed = alternate_space(alternate, depth, "ICCBased");
    if (!parsed) return std::unexpected(with_context(std::move(parsed.error()), contradiction.text));
    // Samples have /N components, so an alternate of another size could not read them: /N 3 with a
    // DeviceCMYK alternate is refused.
    if (component_count(*parsed) != contradiction.channels) {
      return malformed_space(
          fmt::format("{}, and its /Alternate has {} components", contradiction.text, component_count(*parsed)));
    }
    // insert reports true the first time an id is added, so an indirect stream is warned about
    // once however often it is used. A direct stream has no id and is warned about at each parse.
    if (!resolved->id || caches_.icc_alternates.insert(*resolved->id).second) {
      profile_log()->warn("{}: {}; its colours are painted in its /Alternate {}",
                          resolved->id ? object_label(*resolved->id) : std::string("a direct ICC stream"),
                          contradiction.text, pdf::to_pdf_syntax(alternate));
    }
    return parsed;
  }

  ParsedSpace indexed(const pdf::Array& array, int depth) {
    auto base = parse(array[1], depth + 1);
    if (!base) return base;
    if (base->kind() == Kind::Indexed || base->kind() == Kind::Pattern) {
      return malformed_space("Indexed base colour space must not be Indexed or Pattern");
    }
    auto hival = read_number(document_, array[2], "Indexed hival");
    if (!hival) return std::unexpected(hival.error());
    // The negated test also refuses NaN. The limit of 255 makes the cast exact and keeps high + 1
    // from overflowing.
    if (!(std::trunc(*hival) == *hival && *hival >= 0 && *hival <= 255)) {
      return malformed_space(fmt::format("Indexed hival {} is not an integer in 0..=255", core::text::display(*hival)));
    }
    const auto high = static_cast<std::uint32_t>(*hival);
    auto table = resolve_object(document_, array[3]);
    if (!table) return std::unexpected(table.error());
    std::string lookup;
    if (const pdf::String* string = (*table)->as_string()) {
      lookup = string->bytes;
    } else if (const pdf::Stream* stream = (*table)->as_stream()) {
      auto bytes = read_stream_bytes(document_, *stream, "Indexed lookup");
      if (!bytes) return std::unexpected(bytes.error());
      lookup = **bytes;
    } else {
      return malformed_space(
          fmt::format("Indexed lookup is a {}, expected a string or stream", pdf::object_type_name(**table)));
    }
    // The table has one byte per component of each base colour. An RGB base with hival 3 needs 3 *
    // (3 + 1) = 12 bytes.
    const std::size_t needed = component_count(*base) * (high + 1);
    if (lookup.size() < needed) {
      return malformed_space(
          fmt::format("Indexed lookup has {} bytes, needs {} for hival {}", lookup.size(), needed, high));
    }
    // Surplus bytes are cut off, so two tables that differ just in trailing bytes compare equal,
    // and readers can rely on the exact size.
    lookup.resize(needed);
    return space(PdfColorSpace::Indexed{std::move(*base), high, std::move(lookup)});
  }

  ParsedSpace pattern(const pdf::Array& array, int depth) {
    if (array.size() == 1) return space(PdfColorSpace::Pattern{});
    auto base = parse(array[1], depth + 1);
    if (!base) return base;
    if (base->kind() == Kind::Indexed || base->kind() == Kind::Pattern) {
      return malformed_space("Pattern base colour space must not be Pattern or Indexed");
    }
    return space(PdfColorSpace::Pattern{Box<PdfColorSpace>(std::move(*base))});
  }

  // The alternate is parsed before the tint transform because its component count is the number of
  // outputs the transform must have.
  ParsedSpace separation(const pdf::Array& array, int depth) {
    auto name = read_name(document_, array[1], "Separation colorant name");
    if (!name) return std::unexpected(name.error());
    auto alternate = alternate_space(array[2], depth, "Separation");
    if (!alternate) return alternate;
    auto tint = tint_transform(array[3], 1, component_count(*alternate));
    if (!tint) return std::unexpected(tint.error());
    // The name is only queued here; an enclosing space may still fail, and then parse_color_space
    // drops it.
    caches_.pending_colorants.push_back(*name);
    return space(PdfColorSpace::Separation{std::move(*alternate), std::move(*name), std::move(*tint)});
  }

  ParsedSpace device_n(const pdf::Array& array, int depth) {
    auto entries = resolve_object(document_, array[1]);
    if (!entries) return std::unexpected(entries.error());
    const pdf::Array* list = (*entries)->as_array();
    if (list == nullptr) return malformed_space("DeviceN colorant names are not an array");
    if (list->empty()) return malformed_space("DeviceN has no colorant names");
    auto names = devicen_colorant_names(document_, *list);
    if (!names) return std::unexpected(names.error());
    auto alternate = alternate_space(array[2], depth, "DeviceN");
    if (!alternate) return alternate;
    // Each listed name is one input, duplicates included: two names over DeviceCMYK need a
    // function with 2 inputs and 4 outputs.
    auto tint = tint_transform(array[3], names->size(), component_count(*alternate));
    if (!tint) return std::unexpected(tint.error());
    caches_.pending_colorants.insert(caches_.pending_colorants.end(), names->begin(), names->end());
    return space(PdfColorSpace::DeviceN{std::move(*alternate), std::move(*names), std::move(*tint)});
  }

  // Shared by Separation, DeviceN and the ICC fallback. The alternate counts as one level of
  // nesting, and its kind is checked after it has been parsed in full.
  ParsedSpace alternate_space(const pdf::Object& object, int depth, std::string_view family) {
    auto alternate = parse(object, depth + 1);
    if (!alternate) return alternate;
    switch (alternate->kind()) {
      case Kind::Indexed:
      case Kind::Separation:
      case Kind::DeviceN:
      case Kind::Pattern:
        return malformed_space(
            fmt::format("{} alternate space must not be Pattern, Indexed, Separation or DeviceN", family));
      case Kind::DeviceGray:
      case Kind::DeviceRGB:
      case Kind::DeviceCMYK:
      case Kind::CalGray:
      case Kind::CalRGB:
      case Kind::Lab:
      case Kind::ICCBased: return alternate;
    }
    std::unreachable();
  }

  // The registry key of the tint transform; equal functions share one entry.
  std::expected<std::string, ConvertError> tint_transform(const pdf::Object& object, std::size_t inputs,
                                                          std::size_t outputs) {
    auto function = parse_function(functions_, document_, object, 0);
    if (!function) {
      // The unsupported kind is passed on as such, so callers can tell a function that is not
      // handled from a broken one.
      if (function.error().kind() == FunctionError::Kind::Unsupported) {
        return std::unexpected(ConvertError::unsupported(fmt::format("tint transform: {}", function.error().text())));
      }
      return malformed_space(fmt::format("tint transform: {}", function.error().message()));
    }
    const PdfFunction& parsed = **function;
    if (parsed.inputs() != inputs || parsed.n_out != outputs) {
      return malformed_space(fmt::format("tint transform has {} inputs and {} outputs, expected {} and {}",
                                         parsed.inputs(), parsed.n_out, inputs, outputs));
    }
    const std::string& digest = functions_.digest(parsed);
    if (auto found = caches_.tint_keys.find(digest); found != caches_.tint_keys.end()) return found->second;
    // Numbers follow the size of the map: the first function is "tint:0", the next new one
    // "tint:1". Keys stay unique only as long as entries are not removed from the map.
    std::string key = fmt::format("tint:{}", caches_.tint_functions.size());
    // Both maps must be filled together: one leads from key to function, the other from digest to
    // key, so the next equal function finds this entry.
    caches_.tint_functions.emplace(key, std::move(*function));
    caches_.tint_keys.emplace(digest, key);
    return key;
  }

  ConversionCaches& caches_;
  FunctionCache& functions_;
  const pdf::Document& document_;
};

}  // namespace

std::expected<PdfColorSpace, ConvertError> parse_color_space(ConversionCaches& caches, FunctionCache& functions,
                                                             const pdf::Document& document, const pdf::Object& object) {
  caches.pending_colorants.clear();
  auto parsed = SpaceParser(caches, functions, document).parse(object, 0);
  // Takes the names out and leaves the shared list empty, whether or not the parse succeeded.
  std::vector<std::string> colorants = std::exchange(caches.pending_colorants, {});
  if (!parsed) return parsed;
  for (std::string& name : colorants) {
    // All and None are reserved colorant names in PDF, for every colorant and for no output, so
    // they name no ink of their own.
    if (name != "All" && name != "None") caches.spot_names.insert(std::move(name));
  }
  return parsed;
}

// Counts the operands of a colour, not those of the space beneath: an Indexed colour is one index
// even over a CMYK base. A Pattern over DeviceRGB gives 3. The recursion ends after one step,
// because a Pattern's base is never a Pattern.
std::size_t component_count(const PdfColorSpace& space) {
  switch (space.kind()) {
    case Kind::DeviceGray:
    case Kind::CalGray:
    case Kind::Indexed:
    case Kind::Separation: return 1;
    case Kind::DeviceRGB:
    case Kind::CalRGB:
    case Kind::Lab: return 3;
    case Kind::DeviceCMYK: return 4;
    case Kind::ICCBased: return std::get<PdfColorSpace::ICCBased>(space.value).channels;
    case Kind::DeviceN: return std::get<PdfColorSpace::DeviceN>(space.value).names.size();
    case Kind::Pattern: {
      const auto& base = std::get<PdfColorSpace::Pattern>(space.value).base;
      return base ? component_count(**base) : 0;
    }
  }
  std::unreachable();
}

// CMYK starts at black through its last component, and tints start at 1, full colorant. The other
// spaces start at zeros, one for each component; a Pattern takes its base's colour, or an empty
// vector without a base.
std::vector<float> initial_color(const PdfColorSpace& space) {
  switch (space.kind()) {
    case Kind::DeviceCMYK: return {0, 0, 0, 1};
    case Kind::Separation:
    case Kind::DeviceN: return std::vector<float>(component_count(space), 1.0F);
    case Kind::Pattern: {
      const auto& base = std::get<PdfColorSpace::Pattern>(space.value).base;
      return base ? initial_color(**base) : std::vector<float>{};
    }
    case Kind::DeviceGray:
    case Kind::DeviceRGB:
    case Kind::CalGray:
    case Kind::CalRGB:
    case Kind::Lab:
    case Kind::ICCBased:
    case Kind::Indexed: return std::vector<float>(component_count(space), 0.0F);
  }
  std::unreachable();
}

std::expected<PdfColorSpace, ConvertError> resolve_color_space_name(const NamedColorSpaces& named,
                                                                    std::string_view name_bytes) {
  // Names are compared in decoded form, so the map has to be keyed by decoded names too. A
  // resource called DeviceRGB hides the device space of that name. Short forms such as G or RGB
  // are not known here, unlike in parse_color_space.
  auto name = decode_name(name_bytes);
  if (!name) return std::unexpected(name.error());
  if (auto found = named.find(*name); found != named.end()) return found->second;
  if (*name == "DeviceGray") return space(PdfColorSpace::DeviceGray{});
  if (*name == "DeviceRGB") return space(PdfColorSpace::DeviceRGB{});
  if (*name == "DeviceCMYK") return space(PdfColorSpace::DeviceCMYK{});
  if (*name == "Pattern") return space(PdfColorSpace::Pattern{});
  return malformed_space(fmt::format("unknown colour space /{}", *name));
}

}  // namespace folv::color
