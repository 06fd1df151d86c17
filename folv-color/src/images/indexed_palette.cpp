/*
 * Turns an Indexed lookup table into the output family's colours with one mapper call, after
 * checking that the table is long enough for hival; an error or a none from the mapper passes
 * straight to the caller.
 */
#include "images/indexed_palette.hpp"

#include <fmt/format.h>

namespace folv::color {

std::expected<std::optional<std::string>, ConvertError> convert_palette(const PdfColorSpace::Indexed& indexed,
                                                                        ColorMapper& mapper) {
  using Kind = PdfColorSpace::Kind;
  if (indexed.hival > 255) {
    return std::unexpected(ConvertError::malformed(fmt::format("Indexed hival {} is above 255", indexed.hival)));
  }
  const PdfColorSpace& base = *indexed.base;
  if (base.kind() == Kind::Indexed || base.kind() == Kind::Pattern) {
    return std::unexpected(ConvertError::malformed("an Indexed colour space needs a non-Indexed, non-Pattern base"));
  }
  const std::size_t n = component_count(base);
  // Entries run from 0 to hival, so hival 1 over a 4-component base needs 8 bytes. A longer table
  // is cut to this length below.
  const std::size_t need = n * (std::size_t{indexed.hival} + 1);
  if (indexed.lookup.size() < need) {
    return std::unexpected(
        ConvertError::malformed(fmt::format("Indexed lookup has {} bytes, hival {} with {} components needs {}",
                                            indexed.lookup.size(), indexed.hival, n, need)));
  }
  auto palette = mapper.map_samples(base, std::string_view(indexed.lookup).substr(0, need));
  if (!palette || !*palette) return palette;
  // The palette is stored beside the same hival, so its size must agree: hival 1 with 3 output
  // components means 6 bytes.
  const std::size_t expected = (std::size_t{indexed.hival} + 1) * output_components(mapper.output_family());
  if ((*palette)->size() != expected) {
    return std::unexpected(ConvertError::mapper(
        fmt::format("mapper returned {} palette bytes, expected {}", (*palette)->size(), expected)));
  }
  return palette;
}

}  // namespace folv::color
