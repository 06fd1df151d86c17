// Single colour values from a source profile to the output profile, through 16-bit samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "profiles/color_error.hpp"
#include "folv/core/color_enums.hpp"
#include "profiles/profile.hpp"

namespace folv::color {

// The Little CMS intent of the job's rendering intent: Relative 1, Perceptual 0,
// Saturation 2, Absolute 3.
std::uint32_t lcms_intent(core::RenderingIntent intent);

// Owns a Little CMS transform (cmsHTRANSFORM) and deletes it when it goes.
class LcmsTransform {
 public:
  explicit LcmsTransform(void* handle) : handle_(handle) {}
  void* get() const { return handle_.get(); }

 private:
  struct Delete {
    void operator()(void* handle) const;
  };
  std::unique_ptr<void, Delete> handle_;
};

// Does not keep the profiles it was built from.
struct ValueTransform {
  // None: source and destination are the same profile, and values pass unchanged.
  std::optional<LcmsTransform> transform;
  std::size_t in_channels = 0;
  std::size_t out_channels = 0;
};

// Source and destination must be of class Rgb, Cmyk or Gray. Between two RGB profiles the
// transform is not optimised, so colours keep the precision of the full pipeline.
std::expected<ValueTransform, ColorError> new_value_transform(const IccProfile& source, const IccProfile& destination,
                                                              bool bpc, core::RenderingIntent intent);

// Components in 0..1, one per source channel; one value per output channel.
std::expected<std::vector<float>, ColorError> transform_values(const ValueTransform& transform,
                                                               std::span<const float> components);

}  // namespace folv::color
