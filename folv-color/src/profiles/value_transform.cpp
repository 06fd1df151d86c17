/*
 * Builds 16-bit Little CMS transforms between two profiles and runs single colours through them as
 * floats in 0..1. Building settles the channel counts and leaves the transform empty when both
 * profiles have the same bytes. Converting then checks the input against those counts, and either
 * returns it as it is or quantises, transforms and rescales it.
 */
#include "profiles/value_transform.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "profiles/lcms_formats.hpp"

namespace folv::color {

std::uint32_t lcms_intent(core::RenderingIntent intent) {
  switch (intent) {
    case core::RenderingIntent::Relative: return INTENT_RELATIVE_COLORIMETRIC;
    case core::RenderingIntent::Perceptual: return INTENT_PERCEPTUAL;
    case core::RenderingIntent::Saturation: return INTENT_SATURATION;
    case core::RenderingIntent::Absolute: return INTENT_ABSOLUTE_COLORIMETRIC;
  }
  std::unreachable();
}

void LcmsTransform::Delete::operator()(void* handle) const { cmsDeleteTransform(handle); }

std::expected<ValueTransform, ColorError> new_value_transform(const IccProfile& source, const IccProfile& destination,
                                                              bool bpc, core::RenderingIntent intent) {
  // Formats are checked before identity, so two identical Lab profiles are still refused.
  const auto from = lcms_formats(source.color_space());
  if (!from) return std::unexpected(ColorError::UnsupportedColorSpace{TransformRole::Source, source.color_space()});
  const auto to = lcms_formats(destination.color_space());
  if (!to) {
    return std::unexpected(ColorError::UnsupportedColorSpace{TransformRole::Destination, destination.color_space()});
  }
  // The dereferences hold because profile_channels has a value for exactly the classes that
  // lcms_formats accepts.
  ValueTransform result{std::nullopt, *profile_channels(source.color_space()),
                        *profile_channels(destination.color_space())};
  if (source.identical_to(destination)) return result;

  cmsUInt32Number flags = bpc ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0;
  if (source.color_space() == ProfileColorSpace::Rgb && destination.color_space() == ProfileColorSpace::Rgb) {
    // Keeps Little CMS from replacing the RGB to RGB pipeline with a faster, less exact one.
    flags |= cmsFLAGS_NOOPTIMIZE;
  }
  cmsHTRANSFORM handle =
      cmsCreateTransform(source.handle(), from->values, destination.handle(), to->values, lcms_intent(intent), flags);
  if (handle == nullptr)
    return std::unexpected(ColorError::lcms(fmt::format("failed to build transform: {}", kLcmsNoObject)));
  // From here the result owns the handle and deletes it.
  result.transform.emplace(handle);
  return result;
}

std::expected<std::vector<float>, ColorError> transform_values(const ValueTransform& transform,
                                                               std::span<const float> components) {
  // Also bounds the loop below: in_channels is at most 4 for a transform built above, well within
  // the arrays.
  if (components.size() != transform.in_channels) {
    return std::unexpected(ColorError::ComponentCount{transform.in_channels, components.size()});
  }
  std::array<cmsUInt16Number, cmsMAXCHANNELS> in{};
  for (std::size_t i = 0; i < components.size(); ++i) {
    const float v = components[i];
    // NaN would slip through the range test below, since both comparisons are false for it.
    if (!std::isfinite(v)) return std::unexpected(ColorError::NonFiniteComponent{i});
    if (v < 0.0F || v > 1.0F) return std::unexpected(ColorError::ComponentOutOfRange{i, v});
    // 0.5 gives 32767.5, which rounds to 32768 and would come back as about 0.500008.
    in[i] = static_cast<cmsUInt16Number>(std::clamp(std::round(v * 65535.0F), 0.0F, 65535.0F));
  }
  // Placed after the checks, so an identity conversion rejects bad input too, yet returns the
  // floats without 16-bit rounding.
  if (!transform.transform) return std::vector<float>(components.begin(), components.end());
  std::array<cmsUInt16Number, cmsMAXCHANNELS> out{};
  // The last argument counts pixels, not channels: one colour per call.
  cmsDoTransform(transform.transform->get(), in.data(), out.data(), 1);
  std::vector<float> result(transform.out_channels);
  for (std::size_t k = 0; k < result.size(); ++k) result[k] = static_cast<float>(out[k]) / 65535.0F;
  return result;
}

}  // namespace folv::color
