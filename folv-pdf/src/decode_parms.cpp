/*
 * Turns a decode-parameter dictionary into DecodeParams through one helper that follows
 * references: an absent key and a null value both count as not given, while an entry that does not
 * resolve or is no integer fails the whole read.
 */
#include <fmt/format.h>

#include "folv/pdf/stream_decode.hpp"

namespace folv::pdf {

std::expected<std::optional<std::int64_t>, StreamDecodeError> decode_parms_integer(const Document& document,
                                                                                   const Dictionary& dict,
                                                                                   std::string_view key) {
  const Object* entry = dict.get(key);
  if (entry == nullptr) return std::nullopt;
  auto resolved = document.resolve(*entry);
  // A reference to a missing object fails here too: resolve, unlike resolve_or_null, does not turn
  // it into null.
  if (!resolved) {
    return std::unexpected(StreamDecodeError::malformed(
        fmt::format("{} does not resolve: {}", to_pdf_syntax(*entry), resolved.error().text())));
  }
  const Object& value = *resolved->object;
  if (value.is_null()) return std::nullopt;
  if (auto integer = value.as_integer()) return *integer;
  return std::unexpected(StreamDecodeError::malformed(
      fmt::format("/DecodeParms /{} is a {}, expected an integer", key, object_type_name(value))));
}

std::expected<DecodeParams, StreamDecodeError> read_decode_parms(const Document& document, const Dictionary& dict) {
  static constexpr std::string_view kKeys[] = {"Predictor",        "Colors",      "Columns",
                                               "BitsPerComponent", "EarlyChange", "ColorTransform"};
  // Filled in the order of kKeys and read below by position, so reordering the keys means
  // renumbering those reads.
  std::optional<std::int64_t> values[std::size(kKeys)];
  for (std::size_t i = 0; i < std::size(kKeys); ++i) {
    auto value = decode_parms_integer(document, dict, kKeys[i]);
    if (!value) return std::unexpected(value.error());
    values[i] = *value;
  }
  DecodeParams params;
  params.predictor = values[0].value_or(params.predictor);
  params.colors = values[1].value_or(params.colors);
  params.columns = values[2].value_or(params.columns);
  params.bits_per_component = values[3].value_or(params.bits_per_component);
  // An empty optional compares unequal to 0, so an absent key gives true, as 1 does; only an
  // explicit 0 gives false.
  params.early_change = values[4] != 0;
  params.color_transform = values[5];
  return params;
}

}  // namespace folv::pdf
