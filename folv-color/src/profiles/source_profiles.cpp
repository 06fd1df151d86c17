/*
 * Supplies the source profile for colour spaces that have no embedded ICC stream. The calibrated
 * spaces are validated first, then their white point and primaries are reduced to chromaticities
 * and their gammas become tone curves, from which Little CMS builds a profile in memory.
 * DeviceCMYK is the exception: it reuses the output profile or reads a file through the profile
 * cache. Failures come back as ColorError values.
 */
#include "profiles/source_profiles.hpp"

#include <lcms2.h>

#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "folv/core/text.hpp"
#include "folv/io/regular_file.hpp"
#include "spaces/number_list.hpp"

namespace folv::color {
namespace {

constexpr cmsCIExyY kD50{0.3457, 0.3585, 1.0};

// Releases a tone curve at the end of the scope, on error returns too. Little CMS stores its own
// copy of the curve in the profile, so the curve need not outlive the call that builds it.
struct FreeCurve {
  void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
using Curve = std::unique_ptr<cmsToneCurve, FreeCurve>;

// Null when Little CMS cannot build the curve; callers test for that before using it.
Curve gamma_curve(double gamma) { return Curve(cmsBuildGamma(nullptr, gamma)); }

std::expected<void, ColorError> check_gamma(std::string_view family, double gamma) {
  // Both tests are needed: infinity passes the second, and zero or a negative number passes the
  // first. NaN fails both.
  if (std::isfinite(gamma) && gamma > 0) return {};
  return std::unexpected(
      ColorError::lcms(fmt::format("{} gamma {} must be finite and positive", family, core::text::display(gamma))));
}

// The chromaticity of a labelled XYZ triple, luminance 1.
std::expected<cmsCIExyY, ColorError> chromaticity(std::string_view label, const Xyz& xyz) {
  for (double v : xyz) {
    if (!std::isfinite(v) || v < 0) {
      return std::unexpected(
          ColorError::lcms(fmt::format("{} {} needs finite non-negative XYZ", label, number_list(xyz))));
    }
  }
  const double sum = xyz[0] + xyz[1] + xyz[2];
  // An all-zero triple would otherwise divide by zero below.
  if (!(sum > 0))
    return std::unexpected(ColorError::lcms(fmt::format("{} {} has no luminance", label, number_list(xyz))));
  // Each coordinate is its share of the sum. The D50 white 0.9642, 1, 0.8249 sums to 2.7891 and
  // gives x = 0.3457, y = 0.3585.
  return cmsCIExyY{xyz[0] / sum, xyz[1] / sum, 1.0};
}

// Turns a null handle into an error naming the profile; otherwise the returned IccProfile owns the
// handle. The empty bytes mark it as built in memory.
std::expected<IccProfile, ColorError> built(cmsHPROFILE handle, ProfileColorSpace space, std::string_view what) {
  if (handle == nullptr) return std::unexpected(ColorError::lcms(fmt::format("{}: {}", what, kLcmsNoObject)));
  return IccProfile(handle, space, {});
}

}  // namespace

std::expected<IccProfile, ColorError> default_gray_profile() {
  const Curve curve = gamma_curve(2.2);
  cmsHPROFILE handle = curve ? cmsCreateGrayProfile(&kD50, curve.get()) : nullptr;
  if (handle == nullptr) {
    return std::unexpected(from_core_error(
        core::CoreError::message_error(fmt::format("lcms2: failed to build gray profile: {}", kLcmsNoObject))));
  }
  return IccProfile(handle, ProfileColorSpace::Gray, {});
}

std::expected<IccProfile, ColorError> srgb_profile() {
  return built(cmsCreate_sRGBProfile(), ProfileColorSpace::Rgb, "sRGB profile");
}

std::expected<SharedProfile, ColorError> cmyk_source_profile(const SharedProfile& output,
                                                             const std::filesystem::path& icc_folder,
                                                             ProfileCache& cache) {
  switch (output->color_space()) {
    // Returning the same shared object, not a copy, lets its bytes compare equal to the output's,
    // so no transform is needed.
    case ProfileColorSpace::Cmyk: return output;
    case ProfileColorSpace::Lab:
    case ProfileColorSpace::Other:
      return std::unexpected(ColorError::UnsupportedColorSpace{TransformRole::Output, output->color_space()});
    case ProfileColorSpace::Rgb:
    case ProfileColorSpace::Gray: break;
  }
  // An RGB or gray output says nothing about CMYK inks, so the generic profile stands in as the
  // source.
  const std::filesystem::path path = icc_folder / kGenericCmykFile;
  auto bytes = io::read_whole_file(path);
  if (!bytes) return std::unexpected(ColorError::ReadProfile{path.string(), bytes.error().message()});
  // The file is read on each call, but the cache finds its digest and skips parsing from the
  // second time on.
  return cached_icc_profile(cache, *bytes);
}

std::expected<IccProfile, ColorError> calgray_profile(const Xyz& white_point, double gamma) {
  if (auto ok = check_gamma("CalGray", gamma); !ok) return std::unexpected(ok.error());
  auto white = chromaticity("CalGray /WhitePoint", white_point);
  if (!white) return std::unexpected(white.error());
  const Curve curve = gamma_curve(gamma);
  // A missing curve is passed on as a null handle, so both failures end in the same message.
  return built(curve ? cmsCreateGrayProfile(&*white, curve.get()) : nullptr, ProfileColorSpace::Gray,
               "CalGray profile");
}

std::expected<IccProfile, ColorError> calrgb_profile(const Xyz& white_point, const std::array<double, 3>& gamma,
                                                     const std::array<double, 9>& matrix) {
  // Parameters are checked before any Little CMS object is made, and the first bad one decides the
  // error.
  for (double g : gamma) {
    if (auto ok = check_gamma("CalRGB", g); !ok) return std::unexpected(ok.error());
  }
  auto white = chromaticity("CalRGB /WhitePoint", white_point);
  if (!white) return std::unexpected(white.error());
  static constexpr std::array<std::string_view, 3> kColumns = {
      "CalRGB /Matrix red column", "CalRGB /Matrix green column", "CalRGB /Matrix blue column"};
  std::array<cmsCIExyY, 3> primaries{};
  for (std::size_t c = 0; c < 3; ++c) {
    // The matrix is stored column after column: c = 1 reads elements 3, 4 and 5, the XYZ of green.
    // A red column of 0.4124, 0.2126, 0.0193 becomes x = 0.640, y = 0.330.
    auto primary = chromaticity(kColumns[c], Xyz{matrix[3 * c], matrix[3 * c + 1], matrix[3 * c + 2]});
    if (!primary) return std::unexpected(primary.error());
    primaries[c] = *primary;
  }
  const std::array<Curve, 3> curves = {gamma_curve(gamma[0]), gamma_curve(gamma[1]), gamma_curve(gamma[2])};
  cmsHPROFILE handle = nullptr;
  if (curves[0] && curves[1] && curves[2]) {
    const cmsCIExyYTRIPLE triple{primaries[0], primaries[1], primaries[2]};
    // Little CMS wants an array of plain pointers; these are borrowed, and curves still frees
    // them.
    cmsToneCurve* transfer[3] = {curves[0].get(), curves[1].get(), curves[2].get()};
    handle = cmsCreateRGBProfile(&*white, &triple, transfer);
  }
  return built(handle, ProfileColorSpace::Rgb, "CalRGB profile");
}

}  // namespace folv::color
