/*
 * Converts one inline image to the mapper's output family and writes it back as entries and data.
 * Entry values are parsed first, then the colour space decides the path: an Indexed space, or a
 * one-bit fax or JBIG2 image, gets a new palette while its samples stay encoded as they are, and
 * other images have their samples converted and their entries rewritten. The input comes back
 * unchanged for a mask, and when a conversion helper answers none. A failure on the way ends the
 * work with a ConvertError, never a partly rebuilt image.
 */
#include "images/inline_rebuild.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "content/byte_classes.hpp"
#include "content/content_value.hpp"
#include "images/image_samples.hpp"
#include "images/indexed_palette.hpp"
#include "images/two_level_image.hpp"

namespace folv::color {
namespace {

std::unexpected<ConvertError> malformed_inline_rebuild(std::string text) {
  return std::unexpected(ConvertError::malformed(std::move(text)));
}

// parse_content_value stops after one value and answers where it ended, so the remaining bytes are
// scanned here. Trailing white space passes, while "8 9" gives 8 and is then refused at the 9.
std::expected<ContentValue, ConvertError> parse_whole_value(std::string_view bytes) {
  auto parsed = parse_content_value(bytes, 0);
  if (!parsed) return std::unexpected(parsed.error());
  for (std::size_t at = parsed->second; at < bytes.size(); ++at) {
    if (!is_pdf_white(bytes[at])) {
      return malformed_inline_rebuild("trailing bytes after an inline image value");
    }
  }
  return std::move(parsed->first);
}

// /G and /DeviceGray both reach the resolver as DeviceGray; a name without a short form passes
// through. The answer may be a view of the argument, so the parsed name has to outlive it.
std::string_view device_name(std::string_view name) {
  if (name == "G") return "DeviceGray";
  if (name == "RGB") return "DeviceRGB";
  if (name == "CMYK") return "DeviceCMYK";
  return name;
}

// The slash is included because the answer goes straight into entry text. A new OutputFamily needs
// a case here, since running past the switch is undefined behaviour.
std::string_view inline_family_name(OutputFamily family) {
  switch (family) {
    case OutputFamily::Gray: return "/G";
    case OutputFamily::Rgb: return "/RGB";
    case OutputFamily::Cmyk: return "/CMYK";
  }
  std::unreachable();
}

std::expected<std::string, ConvertError> entry_integer_text(const ImageEntries& entries, std::string_view key) {
  auto value = positive_int_entry(entries, key);
  if (!value) return std::unexpected(value.error());
  return fmt::format("{}", *value);
}

// [/I base hival lookup], the base a name the resolver knows.
std::expected<PdfColorSpace, ConvertError> inline_indexed_space(const ContentValue::Array& array,
                                                                const ColorSpaceResolver& resolve) {
  // The empty check guards the access to items[0]. The family is tested before the element count,
  // so an array of another family is reported by its name.
  const auto* family = array.items.empty() ? nullptr : std::get_if<ContentValue::Name>(&array.items[0].value);
  if (family == nullptr) return malformed_inline_rebuild("inline image colour space array");
  if (family->text != "I" && family->text != "Indexed") {
    return malformed_inline_rebuild(fmt::format("inline image colour space array /{}", family->text));
  }
  if (array.items.size() != 4) {
    return malformed_inline_rebuild(
        fmt::format("inline image Indexed colour space has {} elements, expected 4", array.items.size()));
  }
  const auto* base_name = std::get_if<ContentValue::Name>(&array.items[1].value);
  if (base_name == nullptr) {
    return std::unexpected(ConvertError::unsupported(
        fmt::format("inline image Indexed base {} is not a name", content_value_debug(array.items[1]))));
  }
  const std::string_view base_full = device_name(base_name->text);
  std::optional<PdfColorSpace> base = resolve(base_full);
  if (!base) return malformed_inline_rebuild(fmt::format("inline image colour space {} is unknown", base_full));
  const auto* hival = std::get_if<std::int64_t>(&array.items[2].value);
  // The range check also makes the cast to std::uint32_t below lossless. With a hival of 1 over
  // /RGB, the palette has two colours of three bytes each.
  if (hival == nullptr || *hival < 0 || *hival > 255) {
    return malformed_inline_rebuild(
        fmt::format("inline image Indexed hival {} is not an integer in 0..=255", content_value_debug(array.items[2])));
  }
  const auto* lookup = std::get_if<ContentValue::Str>(&array.items[3].value);
  if (lookup == nullptr) {
    return malformed_inline_rebuild(
        fmt::format("inline image Indexed lookup is not a string: {}", content_value_debug(array.items[3])));
  }
  return PdfColorSpace{
      PdfColorSpace::Indexed{Box<PdfColorSpace>(std::move(*base)), static_cast<std::uint32_t>(*hival), lookup->bytes}};
}

// `image` with its colour space made [/I family hival <palette>]; the samples stay.
InlineImage with_inline_palette(const InlineImage& image, OutputFamily family, std::uint32_t hival,
                                const std::string& palette, bool decode_applied) {
  InlineImage out{{}, image.data};
  bool space_set = false;
  for (const auto& [key, value] : image.entries) {
    const std::string_view full = expand_inline_image_key(key);
    // The caller's palette already has the Decode mapping worked in, so keeping the entry would
    // apply it twice.
    if (decode_applied && full == "Decode") continue;
    // The first ColorSpace entry is replaced in its place, under its key as written; a later
    // duplicate is copied like other entries. Hexadecimal keeps the palette in ASCII: two CMYK
    // colours are 8 bytes, written as 16 digits.
    if (full == "ColorSpace" && !space_set) {
      out.entries.emplace_back(
          key, fmt::format("[/I {} {} {}]", inline_family_name(family), hival,
                           pdf::to_pdf_syntax(pdf::Object::string(palette, pdf::StringFormat::Hexadecimal))));
      space_set = true;
    } else {
      out.entries.emplace_back(key, value);
    }
  }
  return out;
}

}  // namespace

std::optional<PdfColorSpace> device_family_of_name(std::string_view name) {
  if (name == "DeviceGray") return PdfColorSpace{PdfColorSpace::DeviceGray{}};
  if (name == "DeviceRGB") return PdfColorSpace{PdfColorSpace::DeviceRGB{}};
  if (name == "DeviceCMYK") return PdfColorSpace{PdfColorSpace::DeviceCMYK{}};
  return std::nullopt;
}

std::expected<InlineImage, ConvertError> rebuild_inline_image(const InlineImage& image,
                                                              const ColorSpaceResolver& resolve, ColorMapper& mapper,
                                                              const std::shared_ptr<pdf::DecodeBudget>& budget) {
  // Keys are expanded in this copy so that the lookups below need only full names, while
  // image.entries keeps the spelling for the output. One unreadable value fails the whole image,
  // even a mask.
  ImageEntries entries;
  entries.reserve(image.entries.size());
  for (const auto& [key, bytes] : image.entries) {
    auto value = parse_whole_value(bytes);
    if (!value) return malformed_inline_rebuild(fmt::format("inline image /{}: {}", key, value.error().message()));
    entries.emplace_back(std::string(expand_inline_image_key(key)), std::move(*value));
  }
  // This has to come before the colour space lookup: a stencil mask has no colour space and would
  // be refused there.
  if (const ContentValue* mask = find_image_entry(entries, "ImageMask"); mask && *mask == ContentValue{true})
    return image;

  const ContentValue* named = find_image_entry(entries, "ColorSpace");
  if (named == nullptr) return malformed_inline_rebuild("inline image has no /CS");
  std::optional<PdfColorSpace> space;
  if (const auto* array = std::get_if<ContentValue::Array>(&named->value)) {
    auto indexed = inline_indexed_space(*array, resolve);
    if (!indexed) return std::unexpected(indexed.error());
    space = std::move(*indexed);
  } else if (const auto* name = std::get_if<ContentValue::Name>(&named->value)) {
    const std::string_view full_name = device_name(name->text);
    space = resolve(full_name);
    if (!space) return malformed_inline_rebuild(fmt::format("inline image colour space {} is unknown", full_name));
  } else {
    return malformed_inline_rebuild(fmt::format("inline image /CS is not a name: {}", content_value_debug(*named)));
  }
  const OutputFamily family = mapper.output_family();
  // Only the palette colours change here. The samples remain indices into it, so a Decode entry
  // still applies and is kept.
  if (const auto* indexed = std::get_if<PdfColorSpace::Indexed>(&space->value)) {
    auto palette = convert_palette(*indexed, mapper);
    if (!palette) return std::unexpected(palette.error());
    if (!*palette) return image;
    return with_inline_palette(image, family, indexed->hival, **palette, false);
  }
  // One-bit samples choose between two colours, hence a hival of 1. The encoded data need not be
  // decoded at all, because the new palette gives both sample values their converted colour.
  if (is_coded_two_level_image(entries, *space)) {
    auto palette = convert_two_level_palette(entries, *space, mapper);
    if (!palette) return std::unexpected(palette.error());
    if (!*palette) return image;
    return with_inline_palette(image, family, 1, **palette, true);
  }

  auto samples = convert_image_samples(entries, image.data, *space, mapper, nullptr, budget);
  if (!samples) return std::unexpected(samples.error());
  if (!*samples) return image;
  // InlineImage holds one set of entries and one data string, so a separate stencil has nowhere to
  // go.
  if ((*samples)->stencil) {
    return std::unexpected(ConvertError::unsupported("inline image with a colour-key /Mask"));
  }

  InlineImage rebuilt;
  auto width = entry_integer_text(entries, "Width");
  if (!width) return std::unexpected(width.error());
  auto height = entry_integer_text(entries, "Height");
  if (!height) return std::unexpected(height.error());
  rebuilt.entries = {{"W", std::move(*width)},
                     {"H", std::move(*height)},
                     {"BPC", "8"},
                     {"CS", std::string(inline_family_name(family))},
                     {"F", "/Fl"},
                     {"DP", pdf::to_pdf_syntax(pdf::Object(std::move((*samples)->decode_parms)))}};
  // Full names suffice, as the entries are compared by expanded key: an old /W and an old /Width
  // are both dropped. Decode and Length go too, because they described the old samples and the old
  // data.
  static constexpr std::array<std::string_view, 8> kReplaced = {
      "Width", "Height", "BitsPerComponent", "ColorSpace", "Filter", "DecodeParms", "Decode", "Length"};
  remaining_inline_image_entries(image.entries, kReplaced, rebuilt.entries);
  rebuilt.data = std::move((*samples)->data);
  return rebuilt;
}

}  // namespace folv::color
