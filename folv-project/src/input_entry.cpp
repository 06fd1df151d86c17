#include "folv/project/input_entry.hpp"

#include <utility>

#include <fmt/format.h>

#include "folv/core/id.hpp"
#include "folv/core/text.hpp"

namespace folv::project {

std::string_view input_extension(core::InputKind kind) {
  switch (kind) {
    case core::InputKind::Pdf: return "pdf";
    case core::InputKind::Png: return "png";
    case core::InputKind::Jpg: return "jpg";
    case core::InputKind::Svg: return "svg";
    case core::InputKind::Tiff: return "tiff";
  }
  std::unreachable();
}

InputEntry input_entry_from_input(const core::Input& input) {
  return InputEntry{
      .id = input.id.to_string(),
      .hash = input.hash_hex,
      .filename = input.filename,
      .kind = input.kind,
      .pages = input.pages,
      .rasterize = input.svg_embed == core::SvgEmbedMode::Rasterize300Dpi,
      .bleed_override = input.bleed_override,
      .page_range = input.page_range,
      .svg_embed = input.svg_embed,
      .page_size_pt = input.page_size_pt,
      .page_sizes_pt = input.page_sizes_pt,
      .repeat_when_exhausted = input.repeat_when_exhausted,
      .color_convert = input.color_convert,
  };
}

std::expected<core::Input, ProjectError> input_from_entry(const InputEntry& entry) {
  auto id = core::Ulid::parse(entry.id);
  if (!id) {
    return std::unexpected(
        ProjectError::corrupt(fmt::format("input '{}' has an invalid id '{}': {}", core::text::excerpt(entry.filename),
                                          core::text::excerpt(entry.id), id.error().message())));
  }
  core::Input input{
      .id = *id,
      .stored_path = fmt::format("inputs/{}.{}", entry.hash, input_extension(entry.kind)),
      .filename = entry.filename,
      .hash_hex = entry.hash,
      .kind = entry.kind,
      .pages = entry.pages,
      .svg_embed = entry.svg_embed,
      .bleed_override = entry.bleed_override,
      .page_range = entry.page_range,
      .page_size_detected = entry.page_size_pt.has_value(),
      .page_sizes_pt = entry.page_sizes_pt,
      .repeat_when_exhausted = entry.repeat_when_exhausted,
      .color_convert = entry.color_convert,
  };
  if (entry.page_size_pt) input.page_size_pt = *entry.page_size_pt;
  return input;
}

}  // namespace folv::project
