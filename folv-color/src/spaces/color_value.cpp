/*
 * Names colour spaces for messages and checks colour components before they are converted.
 * checked_components compares the count with that of the space, then sends the values one at a
 * time through check_unit_component, using the text of space_label in its errors. The other
 * helpers turn gray bytes into CMYK bytes and wrap library errors as mapper errors.
 */
#include "spaces/color_value.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "folv/core/text.hpp"

namespace folv::color {

// The switch has no default and ends in std::unreachable, so a new Kind needs its own case:
// falling through would be undefined behaviour.
std::string space_label(const PdfColorSpace& space) {
  using Kind = PdfColorSpace::Kind;
  switch (space.kind()) {
    case Kind::DeviceGray: return "DeviceGray";
    case Kind::DeviceRGB: return "DeviceRGB";
    case Kind::DeviceCMYK: return "DeviceCMYK";
    case Kind::CalGray: return "CalGray";
    case Kind::CalRGB: return "CalRGB";
    case Kind::Lab: return "Lab";
    case Kind::ICCBased: return fmt::format("ICCBased({})", std::get<PdfColorSpace::ICCBased>(space.value).channels);
    case Kind::Indexed: return "Indexed";
    case Kind::Separation: return fmt::format("Separation /{}", std::get<PdfColorSpace::Separation>(space.value).name);
    case Kind::DeviceN:
      return fmt::format("DeviceN [{}]", fmt::join(std::get<PdfColorSpace::DeviceN>(space.value).names, " "));
    case Kind::Pattern: return "Pattern";
  }
  std::unreachable();
}

std::expected<float, ConvertError> check_unit_component(std::string_view space, std::size_t index, float value) {
  // A finite value outside the range is taken at the nearest end of it, as renderers
  // draw it.
  if (!std::isfinite(value)) {
    return std::unexpected(ConvertError::mapper(
        fmt::format("{} component {} = {} is outside 0..=1", space, index, core::text::display(value))));
  }
  // std::clamp would pass a NaN through and turn infinity into 1, hence the finite test first.
  // Here 1.2 becomes 1 and -0.1 becomes 0.
  return std::clamp(value, 0.0F, 1.0F);
}

// The first bad component ends the check; its index in the message counts from 0.
std::expected<std::vector<float>, ConvertError> checked_components(const PdfColorSpace& space,
                                                                   std::span<const float> components) {
  const std::string label = space_label(space);
  const std::size_t expected = component_count(space);
  if (components.size() != expected) {
    return std::unexpected(
        ConvertError::mapper(fmt::format("{} takes {} components, got {}", label, expected, components.size())));
  }
  std::vector<float> checked;
  checked.reserve(components.size());
  for (std::size_t i = 0; i < components.size(); ++i) {
    auto value = check_unit_component(label, i, components[i]);
    if (!value) return std::unexpected(value.error());
    checked.push_back(*value);
  }
  return checked;
}

std::string gray_to_k(std::string_view gray) {
  std::string cmyk;
  cmyk.reserve(gray.size() * 4);
  for (char g : gray) {
    cmyk.append(3, '\0');
    // The cast to an unsigned byte matters where char is signed: gray 200 would read as -56 there.
    // With it, 200 gives 0, 0, 0, 55.
    cmyk += static_cast<char>(255 - static_cast<std::uint8_t>(g));
  }
  return cmyk;
}

ConvertError mapper_error_with_context(std::string_view context, const ColorError& error) {
  return ConvertError::mapper(fmt::format("{}: {}", context, error.message()));
}

ConvertError mapper_error_with_context(std::string_view context, const core::CoreError& error) {
  return ConvertError::mapper(fmt::format("{}: {}", context, error.message()));
}

}  // namespace folv::color
