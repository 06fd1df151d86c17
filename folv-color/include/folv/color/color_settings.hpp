// The settings of one colour conversion, apart from the mapper: the export's stages pass
// them on without its headers.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "folv/core/color_enums.hpp"

namespace folv::color {

// The colour settings of one conversion, built by the export pipeline from the job.
struct ColorSettings {
  core::OutputProfile output_profile = core::OutputProfile::CoatedFogra39;
  core::RenderingIntent intent = core::RenderingIntent::Relative;
  bool bpc = false;
  std::optional<std::uint32_t> tac_limit_pct;
  bool convert_spots = false;
  std::filesystem::path icc_dir;
  friend auto operator<=>(const ColorSettings&, const ColorSettings&) = default;
};

}  // namespace folv::color
