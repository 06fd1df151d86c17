/*
 * Turns the parameter dictionaries of CIE spaces and embedded ICC streams into entries in the
 * shared conversion caches, and hands back the key or digest that names each entry. Values are
 * checked before they are registered, and keys are built from the values themselves, so equal
 * parameters from different objects meet in one entry. ICC profiles go by the SHA-256 of their
 * bytes: a digest met before skips the costly opening of the profile. A profile that disagrees
 * with its /N comes back as a contradiction, not as an error, so that the caller can turn to the
 * alternate space.
 */
#include "spaces/cie_parameters.hpp"

#include <cmath>

#include <fmt/format.h>

#include "spaces/color_space_readers.hpp"
#include "folv/core/digest.hpp"
#include "folv/core/text.hpp"
#include "spaces/number_list.hpp"
#include "profiles/profile.hpp"

namespace folv::color {
namespace {

using color_space::read_number;

std::unexpected<ConvertError> malformed_cie(std::string text) {
  return std::unexpected(ConvertError::malformed(std::move(text)));
}

std::expected<std::array<double, 3>, ConvertError> white_point(const pdf::Document& document,
                                                               const pdf::Dictionary& dict, std::string_view family) {
  const pdf::Object* entry = dict.get("WhitePoint");
  if (entry == nullptr) return malformed_cie(fmt::format("{} dictionary is missing /WhitePoint", family));
  auto white = color_space::read_number_triple(document, *entry, fmt::format("{} /WhitePoint", family));
  if (!white) return std::unexpected(white.error());
  const auto [x, y, z] = *white;
  // The test is negated so that a NaN fails it too. Y may differ from 1 by up to 0.001: 1.0005
  // passes, 1.01 is refused.
  if (!(x > 0 && z > 0 && std::fabs(y - 1) <= 0.001)) {
    return malformed_cie(
        fmt::format("{} /WhitePoint {} needs positive X and Z and Y = 1", family, number_list(*white)));
  }
  return *white;
}

// Leaves an existing entry under the key untouched. The map gets a copy of the key, because the
// key is also the return value.
template <class Map, class Params>
std::string registered(Map& map, std::string key, Params params) {
  map.try_emplace(key, std::move(params));
  return key;
}

}  // namespace

std::expected<std::string, ConvertError> parse_cie_parameters(ConversionCaches& caches, const pdf::Document& document,
                                                              std::string_view family, const pdf::Object& object) {
  auto dict = color_space::read_param_dict(document, object, family);
  if (!dict) return std::unexpected(dict.error());
  auto white = white_point(document, **dict, family);
  if (!white) return std::unexpected(white.error());
  const std::string w = number_list(*white);

  if (family == "CalGray") {
    double gamma = 1.0;
    if (const pdf::Object* entry = (*dict)->get("Gamma")) {
      auto read = read_number(document, *entry, "CalGray /Gamma");
      if (!read) return std::unexpected(read.error());
      gamma = *read;
    }
    return registered(caches.calgray_params, fmt::format("calgray:w={};g={}", w, core::text::debug(gamma)),
                      CalGrayParams{*white, gamma});
  }
  if (family == "CalRGB") {
    auto gamma = color_space::read_calrgb_gamma(document, **dict);
    if (!gamma) return std::unexpected(gamma.error());
    auto matrix = color_space::read_calrgb_matrix(document, **dict);
    if (!matrix) return std::unexpected(matrix.error());
    // A missing /Gamma means exponent 1 for each component, and a missing /Matrix the identity.
    // The key is made from these filled-in values, so a dictionary that spells out the defaults
    // shares the entry of one that omits them.
    const CalRgbParams params{*white, gamma->value_or(std::array<double, 3>{1, 1, 1}),
                              matrix->value_or(std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1})};
    return registered(caches.calrgb_params,
                      fmt::format("calrgb:w={};g={};m={}", w, number_list(params.gamma), number_list(params.matrix)),
                      params);
  }
  auto range = color_space::read_lab_range(document, **dict);
  if (!range) return std::unexpected(range.error());
  const std::array<double, 4> r = range->value_or(std::array<double, 4>{-100, 100, -100, 100});
  if (!(r[0] < r[1]) || !(r[2] < r[3])) {
    return malformed_cie(fmt::format("Lab /Range {} needs min < max for a and b", number_list(r)));
  }
  return registered(caches.lab_params, fmt::format("lab:w={};r={}", w, number_list(r)), LabParams{r, *white});
}

std::expected<std::variant<IccBasedSpace, IccContradiction>, ConvertError> parse_icc_based(
    ConversionCaches& caches, const pdf::Document& document, const pdf::Object& object) {
  auto resolved = color_space::resolve_object(document, object);
  if (!resolved) return std::unexpected(resolved.error());
  const pdf::Stream* stream = (*resolved)->as_stream();
  if (stream == nullptr) return malformed_cie("ICCBased parameter is not a stream");
  const pdf::Object* n_entry = stream->dict.get("N");
  if (n_entry == nullptr) return malformed_cie("ICC stream is missing /N");
  auto n = read_number(document, *n_entry, "ICC stream /N");
  if (!n) return std::unexpected(n.error());
  // Only these three values get through, so the cast below is exact and callers may index by
  // channel count.
  if (*n != 1 && *n != 3 && *n != 4) {
    return malformed_cie(fmt::format("ICC stream /N is {}, expected 1, 3 or 4", core::text::display(*n)));
  }
  const auto channels = static_cast<std::size_t>(*n);
  auto bytes = color_space::read_stream_bytes(document, *stream, "ICC profile");
  if (!bytes) return std::unexpected(bytes.error());
  std::string digest = core::sha256_hex(**bytes);
  if (auto found = caches.icc_profiles.find(digest); found != caches.icc_profiles.end()) {
    // The first /N registered for a profile wins; a later stream with the same bytes and another
    // /N is the contradiction.
    if (found->second.channels != channels) {
      return IccContradiction{channels,
                              fmt::format("ICC stream declares /N {} but its profile was registered with {} channels",
                                          channels, found->second.channels)};
    }
    return IccBasedSpace{channels, std::move(digest)};
  }
  std::expected<ProfileColorSpace, ConvertError> space;
  // Holds classes of profiles that opened but did not match their /N. An RGB profile first met
  // with /N 1 is stored here; met again with /N 3, it matches without being reopened and is
  // registered.
  if (auto known = caches.icc_classes.find(digest); known != caches.icc_classes.end()) {
    space = known->second;
  } else {
    space = icc_profile_class(**bytes);
    if (!space) return std::unexpected(space.error());
  }
  const ProfileColorSpace wanted = channels == 1   ? ProfileColorSpace::Gray
                                   : channels == 3 ? ProfileColorSpace::Rgb
                                                   : ProfileColorSpace::Cmyk;
  if (*space != wanted) {
    // A three-component Lab or other profile agrees with /N 3 in count, so it is reported as
    // unsupported instead of as a contradiction.
    if (channels == 3 && *space == ProfileColorSpace::Lab) {
      return std::unexpected(ConvertError::unsupported("ICC profile in Lab data space"));
    }
    if (channels == 3 && *space == ProfileColorSpace::Other) {
      return std::unexpected(ConvertError::unsupported("ICC profile in an unsupported data space"));
    }
    caches.icc_classes.emplace(std::move(digest), *space);
    return IccContradiction{channels, fmt::format("ICC stream declares /N {} but the profile is {}", channels,
                                                  profile_color_space_name(*space))};
  }
  caches.icc_profiles.emplace(digest, IccEntry{**bytes, channels});
  return IccBasedSpace{channels, std::move(digest)};
}

std::expected<ProfileColorSpace, ConvertError> icc_profile_class(std::string_view bytes) {
  // The length test comes first because substr throws when its start lies beyond the end. 127
  // bytes fail, 128 pass.
  if (bytes.size() <= 127) {
    return malformed_cie(fmt::format("ICC profile is {} bytes, shorter than the 128 byte header", bytes.size()));
  }
  if (bytes.substr(36, 4) != "acsp") return malformed_cie("ICC profile lacks the 'acsp' signature at offset 36");
  auto profile = open_icc_profile(bytes);
  if (!profile) return malformed_cie(fmt::format("ICC profile does not open: {}", profile.error().message()));
  return profile->color_space();
}

}  // namespace folv::color
