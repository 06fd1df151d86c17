// The source profiles of PDF colour spaces that carry no ICC stream, built in memory (their
// bytes are empty, so a transform from them is never an identity), and the profile of
// DeviceCMYK colours.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <string_view>

#include "profiles/color_error.hpp"
#include "profiles/profile.hpp"
#include "profiles/profile_cache.hpp"

namespace folv::color {

using Xyz = std::array<double, 3>;

// The generic CMYK profile in the ICC folder: the source of DeviceCMYK colours under an RGB
// or gray output.
inline constexpr std::string_view kGenericCmykFile = "GenericCMYK.icc";

// DeviceGray: gamma 2.2 on the D50 white point.
std::expected<IccProfile, ColorError> default_gray_profile();

// DeviceRGB: Little CMS's built-in sRGB profile.
std::expected<IccProfile, ColorError> srgb_profile();

// The output profile itself for a CMYK output (DeviceCMYK colours then pass unchanged);
// GenericCMYK.icc of `icc_folder`, through the cache, for an RGB or gray output.
std::expected<SharedProfile, ColorError> cmyk_source_profile(const SharedProfile& output,
                                                             const std::filesystem::path& icc_folder,
                                                             ProfileCache& cache);

// CalGray from its white point (X, Y, Z) and gamma.
std::expected<IccProfile, ColorError> calgray_profile(const Xyz& white_point, double gamma);

// CalRGB from its white point, red, green and blue gammas, and /Matrix (XA YA ZA XB YB ZB XC
// YC ZC: the red, green and blue columns).
std::expected<IccProfile, ColorError> calrgb_profile(const Xyz& white_point, const std::array<double, 3>& gamma,
                                                     const std::array<double, 9>& matrix);

}  // namespace folv::color
