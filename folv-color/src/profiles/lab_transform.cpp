/*
 * Converts single Lab colours to the components of an output profile. Building checks the /Range
 * and makes a Little CMS transform from a D50 Lab profile; each conversion then checks its colour
 * against that stored range before calling it. Values outside are refused, not clamped.
 */
#include "profiles/lab_transform.hpp"

#include <lcms2.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "folv/core/text.hpp"
#include "profiles/lcms_formats.hpp"
#include "spaces/number_list.hpp"

namespace folv::color {
namespace {

constexpr cmsCIExyY kLabD50{0.3457, 0.3585, 1.0};
// The bounds of a and b that the transform is given; a colour beyond them is an error.
constexpr double kLowestEncoded = -128;
constexpr double kHighestEncoded = 127.99;

std::unexpected<ColorError> lab_failure(std::string text) { return std::unexpected(ColorError::lcms(std::move(text))); }

}  // namespace

std::expected<LabTransform, ColorError> lab_transform(const LabRange& range, const IccProfile& output, bool bpc,
                                                      core::RenderingIntent intent) {
  const bool finite = std::ranges::all_of(range, [](double v) { return std::isfinite(v); });
  // The range holds the minimum and maximum of a, then those of b. Equal ends are refused too.
  if (!finite || !(range[0] < range[1]) || !(range[2] < range[3])) {
    return lab_failure(fmt::format("Lab /Range {} needs finite values with min < max", number_list(range)));
  }
  const auto to = lcms_formats(output.color_space());
  if (!to) return std::unexpected(ColorError::UnsupportedColorSpace{TransformRole::Destination, output.color_space()});
  cmsHPROFILE lab = cmsCreateLab4Profile(&kLabD50);
  if (lab == nullptr) return lab_failure(fmt::format("Lab profile: {}", kLcmsNoObject));
  cmsHTRANSFORM handle = cmsCreateTransform(lab, TYPE_Lab_DBL, output.handle(), to->values, lcms_intent(intent),
                                            bpc ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0);
  // A Little CMS transform does not need its profiles once built, so this one is closed before the
  // check and neither path leaks it.
  cmsCloseProfile(lab);
  if (handle == nullptr) return lab_failure(fmt::format("failed to build Lab transform: {}", kLcmsNoObject));
  return LabTransform{range, LcmsTransform(handle), *profile_channels(output.color_space())};
}

std::expected<std::vector<float>, ColorError> lab_to_device(const LabTransform& transform, double l, double a,
                                                            double b) {
  using core::text::display;
  const std::array<double, 3> lab = {l, a, b};
  if (!std::ranges::all_of(lab, [](double v) { return std::isfinite(v); })) {
    return lab_failure(fmt::format("Lab {} is not finite", number_list(lab)));
  }
  if (l < 0 || l > 100) return lab_failure(fmt::format("Lab L {} is outside 0..=100", display(l)));
  const LabRange& r = transform.range;
  if (a < r[0] || a > r[1] || b < r[2] || b > r[3]) {
    return lab_failure(fmt::format("Lab a {} b {} is outside /Range {}", display(a), display(b), number_list(r)));
  }
  // A /Range may be wider than the encoding: with -200 to 200, an a of 150 passes the check above
  // and fails here.
  if (a < kLowestEncoded || a > kHighestEncoded || b < kLowestEncoded || b > kHighestEncoded) {
    return lab_failure(fmt::format("Lab a {} b {} cannot be encoded (lcms handles {}..={})", display(a), display(b),
                                   display(kLowestEncoded), display(kHighestEncoded)));
  }
  // Sized for the most channels Little CMS supports, so any output profile fits; only the first
  // `out_channels` are read.
  std::array<cmsUInt16Number, cmsMAXCHANNELS> out{};
  cmsDoTransform(transform.transform.get(), lab.data(), out.data(), 1);
  std::vector<float> result(transform.out_channels);
  // Maps the 16-bit results to 0..1, with 65535 giving exactly 1.
  for (std::size_t k = 0; k < result.size(); ++k) result[k] = static_cast<float>(out[k]) / 65535.0F;
  return result;
}

}  // namespace folv::color
