// The colour choices of a job and the PDF flavour of its output, with their JSON names:
// for the files that take or hold one of them without the whole colour settings record.
#pragma once

#include "folv/core/record.hpp"

namespace folv::core {

// Which inputs have their colours converted to the output profile.
enum class ColorMode {
  Convert,
  PassThrough,
  PerInput,  // only inputs whose `color_convert` is set
};

// The output profiles the system provides: the first six CMYK, the last three RGB.
// Written as their kebab-case profile names.
enum class OutputProfile {
  CoatedFogra27,
  CoatedFogra39,
  Gracol2006,
  Gracol2013,
  Gracol2013Unc,
  GenericCmyk,
  Srgb,
  AdobeRgb,
  GenericRgb,
};

enum class RenderingIntent { Relative, Perceptual, Saturation, Absolute };

enum class PdfFlavour {
  Pdf17,   // plain PDF 1.7
  PdfX1a,  // PDF/X-1a:2003, version 1.4
  PdfX4,   // PDF/X-4, version 1.6
};

template <>
struct Enum<ColorMode> {
  static constexpr std::string_view name = "ColorMode";
  static constexpr std::array variants = {rec::value("Convert", ColorMode::Convert),
                                          rec::value("PassThrough", ColorMode::PassThrough),
                                          rec::value("PerInput", ColorMode::PerInput)};
};

template <>
struct Enum<OutputProfile> {
  static constexpr std::string_view name = "OutputProfile";
  static constexpr std::array variants = {
      rec::value("coated-fogra27", OutputProfile::CoatedFogra27),
      rec::value("coated-fogra39", OutputProfile::CoatedFogra39),
      rec::value("gracol-2006", OutputProfile::Gracol2006),
      rec::value("gracol-2013", OutputProfile::Gracol2013),
      rec::value("gracol-2013-unc", OutputProfile::Gracol2013Unc),
      rec::value("generic-cmyk", OutputProfile::GenericCmyk),
      rec::value("srgb", OutputProfile::Srgb),
      rec::value("adobe-rgb", OutputProfile::AdobeRgb),
      rec::value("generic-rgb", OutputProfile::GenericRgb),
  };
};

template <>
struct Enum<RenderingIntent> {
  static constexpr std::string_view name = "RenderingIntent";
  static constexpr std::array variants = {
      rec::value("Relative", RenderingIntent::Relative), rec::value("Perceptual", RenderingIntent::Perceptual),
      rec::value("Saturation", RenderingIntent::Saturation), rec::value("Absolute", RenderingIntent::Absolute)};
};

template <>
struct Enum<PdfFlavour> {
  static constexpr std::string_view name = "PdfFlavour";
  static constexpr std::array variants = {rec::value("Pdf17", PdfFlavour::Pdf17),
                                          rec::value("PdfX1a", PdfFlavour::PdfX1a),
                                          rec::value("PdfX4", PdfFlavour::PdfX4)};
};

}  // namespace folv::core
