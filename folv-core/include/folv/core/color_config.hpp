// The colour settings of a job (its choices are in color_enums.hpp). The export checks the
// combinations (ink limit range, RGB profiles with PDF/X-1a); the reader takes any value.
#pragma once

#include <cstdint>
#include <optional>

#include "folv/core/color_enums.hpp"
#include "folv/core/record.hpp"

namespace folv::core {

struct ColorConfig {
  ColorMode mode = ColorMode::Convert;
  OutputProfile output_profile = OutputProfile::CoatedFogra39;
  RenderingIntent intent = RenderingIntent::Relative;
  // Black point compensation on every transform to the output profile.
  bool bpc = false;
  // The most the four components of a converted CMYK colour may add up to, in percent.
  std::optional<std::uint32_t> tac_limit_pct;
  // Convert Separation and DeviceN colours too.
  bool convert_spots = false;
  PdfFlavour flavour = PdfFlavour::Pdf17;
};

template <>
struct Record<ColorConfig> {
  static constexpr std::string_view name = "ColorConfig";
  static constexpr auto fields = rec::List{rec::required("mode", &ColorConfig::mode),
                                           rec::required("output_profile", &ColorConfig::output_profile),
                                           rec::required("intent", &ColorConfig::intent),
                                           rec::required("bpc", &ColorConfig::bpc),
                                           rec::optional("tac_limit_pct", &ColorConfig::tac_limit_pct),
                                           rec::required("convert_spots", &ColorConfig::convert_spots),
                                           rec::required("flavour", &ColorConfig::flavour)};
};
FOLV_CODEC_EXTERN(ColorConfig);

}  // namespace folv::core
