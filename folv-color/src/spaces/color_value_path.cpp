/*
 * Converts a single colour value into components of the output. Lab has its own transform.
 * Separation and DeviceN run their tint function in convert_tint, which calls convert_value again
 * for the alternate space. The device, calibrated and ICC-based spaces are checked and sent
 * through a profile converter, except for the shortcuts of a CMYK output. Indexed and Pattern are
 * refused.
 */
#include <fmt/format.h>

#include "converter/color_mapper.hpp"
#include "spaces/color_value.hpp"

namespace folv::color {
namespace {

using Kind = PdfColorSpace::Kind;

std::unexpected<ConvertError> value_path_failure(std::string text) {
  return std::unexpected(ConvertError::mapper(std::move(text)));
}

}  // namespace

std::expected<std::vector<float>, ConvertError> IccColorMapper::convert_value(const PdfColorSpace& space,
                                                                              std::span<const float> components) {
  const std::string label = space_label(space);
  switch (space.kind()) {
    case Kind::Lab: {
      // Only the count is checked: checked_components would clamp to 0..1 and so turn a lightness
      // of 50 into 1.
      if (components.size() != 3)
        return value_path_failure(fmt::format("Lab takes 3 components, got {}", components.size()));
      auto converter = source_converter(space);
      if (!converter) return std::unexpected(converter.error());
      // std::get throws on another alternative, so source_converter has to yield a LabTransform
      // for a Lab space and a ProfileConverter for the spaces after the switch.
      const auto& lab = std::get<LabTransform>(**converter);
      auto out = lab_to_device(lab, components[0], components[1], components[2]);
      if (!out) return std::unexpected(mapper_error_with_context(label, out.error()));
      return std::move(*out);
    }
    case Kind::Indexed: return value_path_failure("an Indexed colour is resolved by its caller");
    case Kind::Pattern: return value_path_failure("patterns are handled by the walker");
    case Kind::Separation: {
      const auto& separation = std::get<PdfColorSpace::Separation>(space.value);
      return convert_tint(label, separation.tint, *separation.alternate, space, components);
    }
    case Kind::DeviceN: {
      const auto& device_n = std::get<PdfColorSpace::DeviceN>(space.value);
      return convert_tint(label, device_n.tint, *device_n.alternate, space, components);
    }
    case Kind::DeviceGray:
    case Kind::DeviceRGB:
    case Kind::DeviceCMYK:
    case Kind::CalGray:
    case Kind::CalRGB:
    case Kind::ICCBased: break;
  }
  auto checked = checked_components(space, components);
  if (!checked) return checked;
  // With CMYK output, DeviceCMYK passes through after the check, and gray goes to black ink alone:
  // 0.25 becomes 0, 0, 0, 0.75. A one-channel ICC space is treated as gray too, so no converter is
  // fetched for it.
  if (family_ == OutputFamily::Cmyk) {
    const bool gray = space.kind() == Kind::DeviceGray || space.kind() == Kind::CalGray ||
                      (space.kind() == Kind::ICCBased && std::get<PdfColorSpace::ICCBased>(space.value).channels == 1);
    if (space.kind() == Kind::DeviceCMYK) return checked;
    if (gray) return std::vector<float>{0, 0, 0, 1 - checked->front()};
  }
  auto converter = source_converter(space);
  if (!converter) return std::unexpected(converter.error());
  auto out = transform_values(std::get<ProfileConverter>(**converter).values, *checked);
  if (!out) return std::unexpected(mapper_error_with_context(label, out.error()));
  return std::move(*out);
}

// Works by recursion: the result of the tint function becomes a colour of the alternate, and an
// alternate that is itself a Separation or DeviceN space comes back here.
std::expected<std::vector<float>, ConvertError> IccColorMapper::convert_tint(const std::string& label,
                                                                             const std::string& tint,
                                                                             const PdfColorSpace& alternate,
                                                                             const PdfColorSpace& space,
                                                                             std::span<const float> components) {
  // Checked against the spot space, not the alternate, because the inputs are its tints.
  auto checked = checked_components(space, components);
  if (!checked) return checked;
  const std::vector<double> inputs(checked->begin(), checked->end());
  // `tint` is a key, not the function itself; the function must have been registered in the caches
  // beforehand.
  auto found = caches_->tint_functions.find(tint);
  if (found == caches_->tint_functions.end()) {
    return value_path_failure(fmt::format("{}: tint transform {} is not in the space registry", label, tint));
  }
  // Held by reference, so evaluations draw on one budget: the one the caches point to if set, else
  // the mapper's own.
  EvaluationBudget& budget = caches_->evaluation != nullptr ? *caches_->evaluation : own_evaluation_;
  auto results = evaluate_function(*found->second, inputs, budget);
  if (!results) return value_path_failure(fmt::format("{} tint transform: {}", label, results.error().message()));
  // Compared here so that the message names the tint transform; later it would read as a wrong
  // count of the caller's components.
  const std::size_t expected = component_count(alternate);
  if (results->size() != expected) {
    return value_path_failure(fmt::format("{}: tint transform returned {} values for a {}-component alternate", label,
                                          results->size(), expected));
  }
  const std::vector<float> narrowed(results->begin(), results->end());
  return convert_value(alternate, narrowed);
}

}  // namespace folv::color
