#include "folv/sheet/input_xobject.hpp"

#include <fmt/format.h>

#include "folv/sheet/image_xobject.hpp"

namespace folv::sheet {

std::expected<XObjectBlob, core::CoreError> load_input_xobject(pdf::SourceCache& cache,
                                                               const std::filesystem::path& path,
                                                               core::InputKind kind,
                                                               std::optional<core::SvgEmbedMode> svg_mode,
                                                               std::uint32_t page) {
  switch (kind) {
    case core::InputKind::Pdf: {
      auto source = pdf::source_document(cache, path);
      if (!source) return std::unexpected(core::CoreError::pdf(source.error().text()));
      return page_to_xobject(**source, path, page);
    }
    case core::InputKind::Svg:
      if (!svg_mode) {
        return std::unexpected(core::CoreError::pdf(
            fmt::format("svg_mode_missing: SVG input {} has no embed mode", path.string())));
      }
      break;
    case core::InputKind::Png:
    case core::InputKind::Jpg:
    case core::InputKind::Tiff:
      // An image has one page, whatever page is asked for.
      return image_to_xobject(path);
  }
  return std::unexpected(
      core::CoreError::pdf(fmt::format("input {} cannot be embedded: its kind is not supported", path.string())));
}

}  // namespace folv::sheet
