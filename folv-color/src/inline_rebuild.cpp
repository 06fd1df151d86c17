/*
 * Converts the colours of an inline image and writes its entries anew for the output family. The
 * entries are first parsed under their expanded keys, then the colour space is resolved by name
 * and the samples go through the mapper. An image mask, or an empty result from the sample
 * conversion, gives back the image as it came. A failure at any step ends the rebuild with an
 * error, so no half-built image gets out.
 */
#include "folv/color/inline_rebuild.hpp"

#include <array>

#include <fmt/format.h>

#include "byte_classes.hpp"
#include "folv/color/content_value.hpp"
#include "folv/color/image_samples.hpp"

namespace folv::color {
namespace {

std::unexpected<ConvertError> malformed_inline_rebuild(std::string text) {
  return std::unexpected(ConvertError::malformed(std::move(text)));
}

// Takes the end offset from the parser and lets only white space follow, so `8 ` is a value while
// `8 0` fails instead of losing its second number.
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

// Names other than the three short forms pass unchanged, so full names and those only the resolver
// knows take the same path.
std::string_view device_name(std::string_view name) {
  if (name == "G") return "DeviceGray";
  if (name == "RGB") return "DeviceRGB";
  if (name == "CMYK") return "DeviceCMYK";
  return name;
}

std::string_view inline_family_name(OutputFamily family) {
  switch (family) {
    case OutputFamily::Gray: return "/G";
    case OutputFamily::Rgb: return "/RGB";
    case OutputFamily::Cmyk: return "/CMYK";
  }
  return "/G";
}

std::expected<std::string, ConvertError> entry_integer_text(const ImageEntries& entries, std::string_view key) {
  auto value = positive_int_entry(entries, key);
  if (!value) return std::unexpected(value.error());
  return fmt::format("{}", *value);
}

}  // namespace

// Knows the full names only: a short form such as `RGB` gives nothing.
std::optional<PdfColorSpace> device_family_of_name(std::string_view name) {
  if (name == "DeviceGray") return PdfColorSpace{PdfColorSpace::DeviceGray{}};
  if (name == "DeviceRGB") return PdfColorSpace{PdfColorSpace::DeviceRGB{}};
  if (name == "DeviceCMYK") return PdfColorSpace{PdfColorSpace::DeviceCMYK{}};
  return std::nullopt;
}

std::expected<InlineImage, ConvertError> rebuild_inline_image(const InlineImage& image,
                                                              const ColorSpaceResolver& resolve, ColorMapper& mapper) {
  ImageEntries entries;
  entries.reserve(image.entries.size());
  for (const auto& [key, bytes] : image.entries) {
    auto value = parse_whole_value(bytes);
    if (!value) return malformed_inline_rebuild(fmt::format("inline image /{}: {}", key, value.error().message()));
    entries.emplace_back(std::string(expand_inline_image_key(key)), std::move(*value));
  }
  // Has to come before the /CS check: a mask is painted in the current colour and carries no
  // colour space, so it would fail there.
  if (const ContentValue* mask = find_image_entry(entries, "ImageMask"); mask && *mask == ContentValue{true})
    return image;

  const ContentValue* named = find_image_entry(entries, "ColorSpace");
  if (named == nullptr) return malformed_inline_rebuild("inline image has no /CS");
  if (std::holds_alternative<ContentValue::Array>(named->value)) {
    return std::unexpected(ConvertError::unsupported("inline image with an Indexed colour space array"));
  }
  const auto* name = std::get_if<ContentValue::Name>(&named->value);
  if (name == nullptr)
    return malformed_inline_rebuild(fmt::format("inline image /CS is not a name: {}", content_value_debug(*named)));
  const std::string_view full_name = device_name(name->text);
  std::optional<PdfColorSpace> space = resolve(full_name);
  if (!space) return malformed_inline_rebuild(fmt::format("inline image colour space {} is unknown", full_name));
  // A plain name can still resolve to an Indexed space, which the array check above does not
  // catch.
  if (space->kind() == PdfColorSpace::Kind::Indexed) return std::unexpected(indexed_inline_image_error());

  auto samples = convert_image_samples(entries, image.data, *space, mapper);
  if (!samples) return std::unexpected(samples.error());
  if (!*samples) return image;

  InlineImage rebuilt;
  auto width = entry_integer_text(entries, "Width");
  if (!width) return std::unexpected(width.error());
  auto height = entry_integer_text(entries, "Height");
  if (!height) return std::unexpected(height.error());
  // These entries describe the converted samples, so the data moved in below has to be 8-bit and
  // Flate-coded.
  rebuilt.entries = {{"W", std::move(*width)},
                     {"H", std::move(*height)},
                     {"BPC", "8"},
                     {"CS", std::string(inline_family_name(mapper.output_family()))},
                     {"F", "/Fl"}};
  // The old values of these keys are dropped, since a stale /Decode or /DecodeParms would make a
  // reader misread the new data.
  static constexpr std::array<std::string_view, 8> kReplaced = {
      "Width", "Height", "BitsPerComponent", "ColorSpace", "Filter", "DecodeParms", "Decode", "Length"};
  remaining_inline_image_entries(image.entries, kReplaced, rebuilt.entries);
  rebuilt.data = std::move(**samples);
  return rebuilt;
}

}  // namespace folv::color
