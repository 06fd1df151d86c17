/*
 * Reads and writes color bar presets as JSON text and picks out spot colors among mark colors.
 * Reading accepts nine names, which preset_of folds into three presets, and writing uses just one
 * name for each of the three.
 */
#include "folv/core/marks.hpp"

#include <utility>


#include "folv/core/json.hpp"

namespace folv::core {

// Gives back the group passed in when the color is a spot color, and nullopt when it is accepted.
std::optional<std::string> reject_spot_color(const MarkColor& color, std::string_view group) {
  if (std::holds_alternative<mark_color::Spot>(color)) return std::string(group);
  return std::nullopt;
}

namespace {

struct PresetNames {
  std::string_view written;  // the JSON text
  std::string_view debug;    // the variant's name
};

constexpr PresetNames preset_names(ColorBarPreset p) {
  switch (p) {
    case ColorBarPreset::DefaultCmyk: return {"default-cmyk", "DefaultCmyk"};
    case ColorBarPreset::SolidSwatches: return {"solid-swatches", "SolidSwatches"};
    case ColorBarPreset::GrayCalibration: return {"gray-calibration", "GrayCalibration"};
  }
  // The switch covers the three presets; any other value cast to the enum is undefined behavior
  // here.
  std::unreachable();
}

// Several names share a preset, so the name that was read is not kept: CmykStep becomes
// DefaultCmyk and is written back as "default-cmyk".
ColorBarPreset preset_of(detail::ColorBarPresetName name) {
  using N = detail::ColorBarPresetName;
  switch (name) {
    case N::CmykGradient:
    case N::CmykStep:
    case N::DefaultCmyk:
    case N::RegistrationGrid: return ColorBarPreset::DefaultCmyk;
    case N::SolidSwatches:
    case N::SolidSwatchesHorizontal:
    case N::SolidSwatchesVertical: return ColorBarPreset::SolidSwatches;
    case N::GrayBalance:
    case N::GrayCalibration: return ColorBarPreset::GrayCalibration;
  }
  std::unreachable();
}

}  // namespace

void Codec<ColorBarPreset>::write(std::string& out, ColorBarPreset p) {
  append_json_string(out, preset_names(p).written);
}

void Codec<ColorBarPreset>::debug(std::string& out, ColorBarPreset p) { out += preset_names(p).debug; }

ReadResult<ColorBarPreset> Codec<ColorBarPreset>::read(const Json& v, ReadContext c) {
  auto name = read_json<detail::ColorBarPresetName>(v, c);
  if (!name) return std::unexpected(std::move(name.error()));
  return preset_of(*name);
}

FOLV_CODEC_INSTANTIATE(MarkConfig);

}  // namespace folv::core
