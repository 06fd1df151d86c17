/*
 * Recognises one-bit, one-component fax and JBIG2 images and converts their two possible sample
 * values into a two-colour palette, so that the encoded data can stay untouched.
 */
#include "images/two_level_image.hpp"

#include <algorithm>

#include "spaces/color_value.hpp"
#include "images/indexed_palette.hpp"

namespace folv::color {

bool is_coded_two_level_image(const ImageEntries& entries, const PdfColorSpace& space) {
  using Kind = PdfColorSpace::Kind;
  if (space.kind() == Kind::Indexed || space.kind() == Kind::Pattern || component_count(space) != 1) return false;
  const ContentValue* bits = find_image_entry(entries, "BitsPerComponent");
  if (bits == nullptr || *bits != ContentValue{std::int64_t{1}}) return false;
  auto filters = image_filter_names(entries);
  return filters && std::ranges::any_of(*filters, [](const std::string& name) {
           return name == "CCITTFaxDecode" || name == "JBIG2Decode";
         });
}

std::expected<std::optional<std::string>, ConvertError> convert_two_level_palette(const ImageEntries& entries,
                                                                                  const PdfColorSpace& space,
                                                                                  ColorMapper& mapper) {
  auto decode = read_decode_array(entries, 1, space);
  if (!decode) return std::unexpected(decode.error());
  // The explicit length is needed because the text starts with a zero byte. The two bytes are the
  // lowest and highest gray, for samples 0 and 1.
  std::string lookup("\x00\xFF", 2);
  if (*decode) {
    const auto table = build_decode_tables(**decode).front();
    // The cast to an unsigned byte keeps 0xFF as index 255 where char is signed.
    for (char& sample : lookup) sample = static_cast<char>(table[static_cast<std::uint8_t>(sample)]);
  }
  auto palette = convert_palette({Box<PdfColorSpace>(space), 1, lookup}, mapper);
  if (!palette || !*palette) return palette;
  // None tells the caller to keep the image: the mapper gave the same CMYK bytes as gray_to_k, so
  // a palette would add nothing.
  if (space.kind() == PdfColorSpace::Kind::DeviceGray && mapper.output_family() == OutputFamily::Cmyk &&
      **palette == gray_to_k(lookup)) {
    return std::nullopt;
  }
  return palette;
}

}  // namespace folv::color
