// Lab colours to the output profile: a transform from a D50 Lab profile, with the range of
// the colour space's a and b.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <vector>

#include "profiles/color_error.hpp"
#include "folv/core/color_enums.hpp"
#include "profiles/profile.hpp"
#include "profiles/value_transform.hpp"

namespace folv::color {

// a min, a max, b min, b max.
using LabRange = std::array<double, 4>;

struct LabTransform {
  LabRange range{};
  LcmsTransform transform;
  std::size_t out_channels = 0;
};

std::expected<LabTransform, ColorError> lab_transform(const LabRange& range, const IccProfile& output, bool bpc,
                                                      core::RenderingIntent intent);

// L in 0..100, a and b inside the range and inside what Little CMS encodes (-128..127.99);
// one value in 0..1 per output channel.
std::expected<std::vector<float>, ColorError> lab_to_device(const LabTransform& transform, double l, double a,
                                                            double b);

}  // namespace folv::color
