// The Little CMS transforms from one source colour space to the output profile.
#pragma once

#include <memory>
#include <optional>
#include <variant>

#include "profiles/color_transform.hpp"
#include "profiles/lab_transform.hpp"
#include "profiles/value_transform.hpp"

namespace folv::color {

// DeviceGray, DeviceRGB, DeviceCMYK, CalGray, CalRGB and ICCBased spaces.
struct ProfileConverter {
  ValueTransform values;
  // None when the source profile is the output profile: samples pass unchanged.
  std::optional<ColorTransform> pixels;
};

// A ProfileConverter, or a LabTransform for Lab spaces (which have no pixel transform).
using SourceConverter = std::variant<ProfileConverter, LabTransform>;
using SharedConverter = std::shared_ptr<const SourceConverter>;

}  // namespace folv::color
