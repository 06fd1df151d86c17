/*
 * Converts an image XObject's colours on a copy and returns none when the image stays as it is.
 * Control takes the first route that fits: an Indexed space or coded two-level samples get a new
 * palette with the encoded bytes left alone, and other images have their samples rewritten as
 * 8-bit Flate data. The result records which route was taken, and the /Matte conversion reads
 * that, so an image must be converted before its soft mask.
 */
#include "images/image_xobject.hpp"

#include <utility>

#include <fmt/format.h>

#include "folv/core/text.hpp"
#include "images/image_samples.hpp"
#include "images/indexed_palette.hpp"
#include "images/two_level_image.hpp"

namespace folv::color {
namespace {

using Change = ConvertedImage::Change;

std::unexpected<ConvertError> malformed_image(std::string text) {
  return std::unexpected(ConvertError::malformed(std::move(text)));
}

// The copy of `image` whose /ColorSpace is Indexed over the output family with `palette`.
pdf::Stream with_palette(const pdf::Stream& image, OutputFamily family, std::uint32_t hival, std::string palette) {
  // The copy keeps the filter, bit depth and encoded bytes, so stored samples go on selecting the
  // same entries. `palette` must therefore hold hival + 1 colours in the family's component order.
  pdf::Stream out = image;
  out.dict.set("ColorSpace", pdf::Array{pdf::Object::name("Indexed"), pdf::Object::name(output_device_space(family)),
                                        pdf::Object::integer(hival),
                                        pdf::Object::string(std::move(palette), pdf::StringFormat::Hexadecimal)});
  return out;
}

// Builds the form that the sample conversion shares with inline images. An entry given by
// reference arrives there as a bare Ref, not as its target.
ImageEntries image_entries(const pdf::Dictionary& dict) {
  ImageEntries entries;
  entries.reserve(dict.size());
  for (const auto& [key, value] : dict) entries.emplace_back(core::text::utf8_lossy(key), to_content_value(value));
  return entries;
}

// The 1-bit stencil mask of a converted image's colour key.
pdf::Stream stencil_mask(const pdf::Dictionary& image, std::string data) {
  // Both size entries must be present in `image`, as they are dereferenced here. The mask takes
  // the image's size because it holds one bit for a pixel of that image.
  pdf::Dictionary dict{{"Type", pdf::Object::name("XObject")},
                       {"Subtype", pdf::Object::name("Image")},
                       {"Width", *image.get("Width")},
                       {"Height", *image.get("Height")},
                       {"ImageMask", pdf::Object::boolean(true)},
                       {"BitsPerComponent", pdf::Object::integer(1)},
                       {"Filter", pdf::Object::name("FlateDecode")}};
  return pdf::Stream::make(std::move(dict), std::move(data), true);
}

}  // namespace

// Arrays and dictionaries are copied by recursion, in order. Streams and references both become a
// bare Ref, so a reader can tell that something indirect stood there but not which object.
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
    case K::Stream:
    case K::Reference: return {ContentValue::Ref{}};
  }
  // A new object kind needs its own case above, since reaching this line is undefined behaviour.
  std::unreachable();
}

std::expected<std::optional<ConvertedImage>, ConvertError> convert_image_xobject(
    const pdf::Stream& image, const PdfColorSpace& space, ColorMapper& mapper, const std::shared_ptr<pdf::Spool>& spool,
    const std::shared_ptr<pdf::DecodeBudget>& budget) {
  // A stencil mask is painted with the current colour and has no colours of its own to convert.
  if (const auto* mask = image.dict.get("ImageMask"); mask && mask->as_boolean() == true) return std::nullopt;
  const OutputFamily family = mapper.output_family();
  // Palette images keep their samples, so a colour key on them keeps its meaning.
  if (const auto* indexed = std::get_if<PdfColorSpace::Indexed>(&space.value)) {
    // The outer result carries an error and the inner one is none when the colours are kept; the
    // two other conversions below are tested in the same way.
    auto palette = convert_palette(*indexed, mapper);
    if (!palette) return std::unexpected(palette.error());
    if (!*palette) return std::nullopt;
    // /Decode stays in this copy: for an Indexed image it maps samples to palette indices, and
    // those have not changed.
    return ConvertedImage{with_palette(image, family, indexed->hival, std::move(**palette)), Change::Palette, {}};
  }
  const ImageEntries entries = image_entries(image.dict);
  if (is_coded_two_level_image(entries, space)) {
    auto palette = convert_two_level_palette(entries, space, mapper);
    if (!palette) return std::unexpected(palette.error());
    if (!*palette) return std::nullopt;
    // Two levels need entries 0 and 1, hence hival 1; a family of three components gives a palette
    // of 6 bytes.
    pdf::Stream out = with_palette(image, family, 1, std::move(**palette));
    out.dict.remove("Decode");  // applied to the palette
    return ConvertedImage{std::move(out), Change::Palette, {}};
  }
  auto samples = convert_image_samples(entries, image.bytes(), space, mapper, spool, budget);
  if (!samples) return std::unexpected(samples.error());
  if (!*samples) return std::nullopt;

  pdf::Dictionary dict = image.dict;
  // These entries describe the old bytes; left in place, they would make a reader decode the new
  // data wrongly or apply /Decode a second time. The removal comes before the new /Filter and
  // /DecodeParms are set, or it would take those away too.
  for (std::string_view key : {"Decode", "DecodeParms", "DP", "Filter"}) dict.remove(key);
  dict.set("ColorSpace", pdf::Object::name(output_device_space(family)));
  dict.set("BitsPerComponent", pdf::Object::integer(8));
  dict.set("Filter", pdf::Object::name("FlateDecode"));
  dict.set("DecodeParms", std::move((*samples)->decode_parms));
  std::optional<pdf::Stream> stencil;
  if ((*samples)->stencil) {
    // /Mask must go because its key ranges are written for the old components and would match the
    // wrong colours in the new samples.
    stencil = stencil_mask(dict, std::move(*(*samples)->stencil));
    dict.remove("Mask");
  }
  // `dict` is moved from here, so the stencil mask, which reads the size from it, has to be built
  // earlier.
  pdf::Stream out = (*samples)->spooled ? pdf::Stream::make_spooled(std::move(dict), std::move(*(*samples)->spooled))
                                        : pdf::Stream::make(std::move(dict), std::move((*samples)->data), true);
  return ConvertedImage{std::move(out), Change::Samples, std::move(stencil)};
}

// Expects the same space and mapper that produced `converted`: a viewer undoes the
// premultiplication with /Matte, so that colour has to be in the same space as the converted
// samples.
std::expected<std::optional<pdf::Stream>, ConvertError> convert_smask_matte(const pdf::Document& document,
                                                                            const pdf::Stream& smask,
                                                                            const PdfColorSpace& space,
                                                                            const ConvertedImage& converted,
                                                                            ColorMapper& mapper) {
  const pdf::Object* matte = smask.dict.get("Matte");
  if (matte == nullptr || space.kind() == PdfColorSpace::Kind::Indexed) return std::nullopt;
  // Indexed spaces have already returned, so a palette change at this point comes from the
  // two-level route.
  if (converted.change == Change::Palette) {
    return std::unexpected(ConvertError::unsupported("SMask with Matte over a 1-bit coded image"));
  }
  const std::size_t components = component_count(space);
  // The array and its elements may each be indirect, so both are resolved before use.
  auto resolved = document.resolve(*matte);
  const pdf::Array* values = resolved ? resolved->object->as_array() : nullptr;
  if (values == nullptr || values->size() != components) {
    return malformed_image(fmt::format("/Matte is not an array of {} numbers", components));
  }
  std::vector<float> color;
  for (const pdf::Object& value : *values) {
    auto item = document.resolve(value);
    const pdf::Object* number = item ? item->object : nullptr;
    // PDF numbers are integers or reals, and both are taken as float: [0 1 0.5] gives 0, 1 and
    // 0.5.
    if (number != nullptr && number->as_integer()) {
      color.push_back(static_cast<float>(*number->as_integer()));
    } else if (number != nullptr && number->as_real()) {
      color.push_back(*number->as_real());
    } else {
      return malformed_image(fmt::format("/Matte is not an array of {} numbers", components));
    }
  }
  auto mapped = mapper.map_color(space, color);
  if (!mapped) return std::unexpected(mapped.error());
  // None would mean keeping this colour, but the samples have already been converted, and the two
  // would end up in different spaces.
  if (!*mapped) {
    return std::unexpected(ConvertError::mapper("inconsistent mapper: converted the image samples but not /Matte"));
  }
  pdf::Array out;
  for (float v : **mapped) out.push_back(pdf::Object::real(v));
  pdf::Stream mask = smask;
  mask.dict.set("Matte", pdf::Object(std::move(out)));
  return mask;
}

}  // namespace folv::color
