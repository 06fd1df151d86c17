/*
 * Maps each bundled output profile to its file name and the colour class it must have, all from
 * one constant table. The lookup goes by position, and the family is derived from the class rather
 * than stored, so the two cannot disagree.
 */
#include "folv/color/output_profile.hpp"

#include <array>

#include "profiles/output_profile_class.hpp"
#include "profiles/source_profiles.hpp"

namespace folv::color {
namespace {

using core::OutputProfile;

struct OutputProfileRow {
  OutputProfile profile;
  std::string_view file;
  ProfileColorSpace color_space;
};

// In the order of OutputProfile.
constexpr std::array kOutputProfiles = {
    OutputProfileRow{OutputProfile::CoatedFogra27, "CoatedFOGRA27.icc", ProfileColorSpace::Cmyk},
    OutputProfileRow{OutputProfile::CoatedFogra39, "CoatedFOGRA39.icc", ProfileColorSpace::Cmyk},
    OutputProfileRow{OutputProfile::Gracol2006, "GRACoL2006_Coated1v2.icc", ProfileColorSpace::Cmyk},
    OutputProfileRow{OutputProfile::Gracol2013, "GRACoL2013_CRPC6.icc", ProfileColorSpace::Cmyk},
    OutputProfileRow{OutputProfile::Gracol2013Unc, "GRACoL2013UNC_CRPC3.icc", ProfileColorSpace::Cmyk},
    OutputProfileRow{OutputProfile::GenericCmyk, kGenericCmykFile, ProfileColorSpace::Cmyk},
    OutputProfileRow{OutputProfile::Srgb, "sRGB_IEC61966-2-1.icc", ProfileColorSpace::Rgb},
    OutputProfileRow{OutputProfile::AdobeRgb, "AdobeRGB1998.icc", ProfileColorSpace::Rgb},
    OutputProfileRow{OutputProfile::GenericRgb, "GenericRGB.icc", ProfileColorSpace::Rgb},
};

// Moving a row without moving its enumerator would silently give another profile's file. at()
// throws std::out_of_range for a value past the last row.
const OutputProfileRow& row(OutputProfile profile) { return kOutputProfiles.at(static_cast<std::size_t>(profile)); }

}  // namespace

std::string_view output_profile_file(OutputProfile profile) { return row(profile).file; }
ProfileColorSpace output_profile_class(OutputProfile profile) { return row(profile).color_space; }
// Rows hold only Cmyk or Rgb, so whatever is not Cmyk is Rgb; a row of another class would be
// reported as Rgb here.
OutputFamily output_profile_family(OutputProfile profile) {
  return row(profile).color_space == ProfileColorSpace::Cmyk ? OutputFamily::Cmyk : OutputFamily::Rgb;
}

}  // namespace folv::color
