// The Little CMS sample formats of each profile class.
#pragma once

#include <lcms2.h>

#include <optional>
#include <utility>

#include "profiles/profile_color_space.hpp"

namespace folv::color {

struct LcmsFormats {
  cmsUInt32Number values;  // 16 bits a channel
  cmsUInt32Number pixels;  // 8 bits a channel
};

// None for Lab and Other, which take part in no transform.
inline std::optional<LcmsFormats> lcms_formats(ProfileColorSpace space) {
  switch (space) {
    case ProfileColorSpace::Rgb: return LcmsFormats{TYPE_RGB_16, TYPE_RGB_8};
    case ProfileColorSpace::Cmyk: return LcmsFormats{TYPE_CMYK_16, TYPE_CMYK_8};
    case ProfileColorSpace::Gray: return LcmsFormats{TYPE_GRAY_16, TYPE_GRAY_8};
    case ProfileColorSpace::Lab:
    case ProfileColorSpace::Other: return std::nullopt;
  }
  std::unreachable();
}

}  // namespace folv::color
