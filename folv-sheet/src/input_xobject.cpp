#include "folv/sheet/input_xobject.hpp"

#include <fmt/format.h>

#include "folv/pdf/page_tree.hpp"
#include "folv/pdf/reader.hpp"
#include "folv/sheet/image_xobject.hpp"
#include "folv/sheet/svg_pdf.hpp"

namespace folv::sheet {
namespace {

// An SVG becomes a one-page PDF once per embed mode and cache, under variant mode + 1.
std::expected<XObjectBlob, core::CoreError> svg_xobject(FormSources& sources, const std::filesystem::path& path,
                                                        core::SvgEmbedMode mode, std::uint32_t page,
                                                        PageContent content) {
  const pdf::SourceKey key{path, static_cast<std::uint8_t>(static_cast<int>(mode) + 1)};
  pdf::SourceCache& cache = sources.documents();
  auto found = cache.find(key);
  if (found == cache.end()) {
    auto svg = load_svg(path, sources.svg_origin(path));
    if (!svg) return std::unexpected(core::CoreError::pdf(svg.error().message()));
    auto bytes = svg_to_pdf(*svg, mode);
    if (!bytes) return std::unexpected(core::CoreError::pdf(bytes.error().message()));
    auto document = pdf::parse_document(*bytes, path.string());
    if (!document) {
      return std::unexpected(core::CoreError::pdf(
          fmt::format("cannot open generated PDF of SVG {}: {}", path.string(), document.error().text())));
    }
    pdf::SourceDoc source{std::move(*document), {}};
    source.pages = pdf::page_map(source.document);
    found = cache.emplace(key, std::move(source)).first;
  }
  return page_to_xobject(found->second, sources.shared(key), path, page, content);
}

}  // namespace

std::expected<XObjectBlob, core::CoreError> load_input_xobject(FormSources& sources, const std::filesystem::path& path,
                                                               core::InputKind kind,
                                                               std::optional<core::SvgEmbedMode> svg_mode,
                                                               std::uint32_t page, PageContent content) {
  switch (kind) {
    case core::InputKind::Pdf: {
      auto source = pdf::source_document(sources.documents(), path);
      if (!source) return std::unexpected(core::CoreError::pdf(source.error().text()));
      return page_to_xobject(**source, sources.shared(pdf::SourceKey{path, 0}), path, page, content);
    }
    case core::InputKind::Svg:
      if (!svg_mode) {
        return std::unexpected(
            core::CoreError::pdf(fmt::format("svg_mode_missing: SVG input {} has no embed mode", path.string())));
      }
      return svg_xobject(sources, path, *svg_mode, page, content);
    case core::InputKind::Png:
    case core::InputKind::Jpg:
    case core::InputKind::Tiff:
      // An image has one page, whatever page is asked for.
      return image_to_xobject(path);
  }
  return std::unexpected(core::CoreError::pdf(fmt::format("input {} has an unknown kind", path.string())));
}

}  // namespace folv::sheet
