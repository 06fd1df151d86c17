/*
 * Converts image XObjects to the mapper's output family, as new streams that leave the source as
 * it was. convert_image_xobject picks the path: for an Indexed space convert_palette maps only the
 * palette, while for other spaces to_content_value recasts the dictionary and
 * convert_image_samples converts the pixels. nullopt means that no new stream was made, as for an
 * image mask or a space the mapper declines. check_smask_matte is a separate test for soft masks.
 */
#include "folv/color/image_xobject.hpp"

#include <fmt/format.h>

#include "folv/color/image_samples.hpp"
#include "folv/core/text.hpp"

namespace folv::color {
namespace {

using Kind = PdfColorSpace::Kind;

std::unexpected<ConvertError> malformed_image(std::string text) {
  return std::unexpected(ConvertError::malformed(std::move(text)));
}

// The copy of `image` whose /ColorSpace is Indexed over the output family with the converted
// palette; samples, filters and /Decode stay.
std::expected<std::optional<pdf::Stream>, ConvertError> convert_palette(const pdf::Stream& image,
                                                                        const PdfColorSpace::Indexed& indexed,
                                                                        ColorMapper& mapper) {
  if (indexed.hival > 255) return malformed_image(fmt::format("Indexed hival {} is above 255", indexed.hival));
  const PdfColorSpace& base = *indexed.base;
  if (base.kind() == Kind::Indexed || base.kind() == Kind::Pattern) {
    return malformed_image("an Indexed colour space needs a non-Indexed, non-Pattern base");
  }
  const std::size_t n = component_count(base);
  // The palette has hival + 1 entries of n bytes each: hival 3 over a three-component base needs
  // 12 bytes.
  const std::size_t need = n * (std::size_t{indexed.hival} + 1);
  if (indexed.lookup.size() < need) {
    return malformed_image(fmt::format("Indexed lookup has {} bytes, hival {} with {} components needs {}",
                                       indexed.lookup.size(), indexed.hival, n, need));
  }
  // A longer lookup is accepted, but the bytes past `need` are cut off so that the mapper sees
  // whole entries only.
  auto palette = mapper.map_samples(base, std::string_view(indexed.lookup).substr(0, need));
  if (!palette) return std::unexpected(palette.error());
  if (!*palette) return std::nullopt;
  const std::size_t expected = (std::size_t{indexed.hival} + 1) * output_components(mapper.output_family());
  // A palette of another length would make the unchanged indexes point at wrong or absent entries.
  if ((*palette)->size() != expected) {
    return std::unexpected(ConvertError::mapper(
        fmt::format("mapper returned {} palette bytes, expected {}", (*palette)->size(), expected)));
  }
  // The pixels are indexes, and the new palette has as many entries in the same order, so the
  // image data can be copied untouched.
  pdf::Stream out = image;
  out.dict.set("ColorSpace",
               pdf::Array{pdf::Object::name("Indexed"), pdf::Object::name(output_device_space(mapper.output_family())),
                          pdf::Object::integer(indexed.hival),
                          pdf::Object::string(**palette, pdf::StringFormat::Hexadecimal)});
  return out;
}

}  // namespace

// Recurses through arrays and dictionaries and copies what it finds, so the result does not depend
// on `object` staying alive.
ContentValue to_content_value(const pdf::Object& object) {
  using K = pdf::ObjectKind;
  switch (object.kind()) {
    case K::Null: return {};
    case K::Boolean: return {*object.as_boolean()};
    case K::Integer: return {*object.as_integer()};
    case K::Real: return {static_cast<double>(*object.as_real())};
    case K::Name: return {ContentValue::Name{core::text::utf8_lossy(*object.as_name())}};
    case K::String: return {ContentValue::Str{object.as_string()->bytes}};
    case K::Array: {
      ContentValue::Array array;
      for (const auto& item : *object.as_array()) array.items.push_back(to_content_value(item));
      return {std::move(array)};
    }
    case K::Dictionary: {
      ContentValue::Dict dict;
      for (const auto& [key, value] : *object.as_dictionary()) {
        dict.entries.emplace_back(core::text::utf8_lossy(key), to_content_value(value));
      }
      return {std::move(dict)};
    }
    // References are not followed and their target is lost. An indirect /Width, for example,
    // arrives as a Ref, and positive_int_entry rejects it as no integer.
    case K::Stream:
    case K::Reference: return {ContentValue::Ref{}};
  }
  return {};
}

std::expected<void, ConvertError> check_smask_matte(const pdf::Stream& smask) {
  // The mere presence of the key is enough; its value is not looked at.
  if (smask.dict.contains("Matte")) return std::unexpected(ConvertError::unsupported("SMask with Matte"));
  return {};
}

std::expected<std::optional<pdf::Stream>, ConvertError> convert_image_xobject(const pdf::Stream& image,
                                                                              const PdfColorSpace& space,
                                                                              ColorMapper& mapper) {
  // Comes before the other tests, so an image mask is left alone whatever colour space was passed
  // in. Only an explicit true counts.
  if (const auto* mask = image.dict.get("ImageMask"); mask && mask->as_boolean() == true) return std::nullopt;
  // Only an array is a colour key; a /Mask of another kind passes and stays in the dictionary.
  if (const auto* mask = image.dict.get("Mask"); mask && mask->as_array()) {
    return std::unexpected(ConvertError::unsupported("colour-key mask"));
  }
  if (const auto* indexed = std::get_if<PdfColorSpace::Indexed>(&space.value)) {
    return convert_palette(image, *indexed, mapper);
  }
  ImageEntries entries;
  entries.reserve(image.dict.size());
  for (const auto& [key, value] : image.dict)
    entries.emplace_back(core::text::utf8_lossy(key), to_content_value(value));
  auto samples = convert_image_samples(entries, image.bytes(), space, mapper);
  if (!samples) return std::unexpected(samples.error());
  if (!*samples) return std::nullopt;

  pdf::Dictionary dict = image.dict;
  // convert_image_samples has already applied /Decode to the samples; if the entry stayed, a
  // reader would apply it a second time.
  for (std::string_view key : {"Decode", "DecodeParms", "DP", "Filter"}) dict.remove(key);
  dict.set("ColorSpace", pdf::Object::name(output_device_space(mapper.output_family())));
  // The converted samples take one byte per component whatever the source depth, so a 1-bit or
  // 16-bit image also ends up at 8.
  dict.set("BitsPerComponent", pdf::Object::integer(8));
  dict.set("Filter", pdf::Object::name("FlateDecode"));
  return pdf::Stream::make(std::move(dict), std::move(**samples), true);
}

}  // namespace folv::color
