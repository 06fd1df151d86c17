/*
 * Turns one page of a PDF, SVG or image input into a form XObject blob. PDF and SVG inputs pass
 * through the document cache held by FormSources, so a file is opened once per cache key and then
 * shares the page conversion in source_page. An image has no source document and is converted
 * directly. /DefaultRGB comes last, added to the finished blob where the options name one.
 */
#include "folv/sheet/input_xobject.hpp"

#include <fmt/format.h>

#include "folv/pdf/page_tree.hpp"
#include "folv/pdf/reader.hpp"
#include "folv/sheet/default_rgb.hpp"
#include "folv/sheet/image_xobject.hpp"

namespace folv::sheet {
namespace {

// The page of a source document, with /DefaultRGB where the options ask for it.
std::expected<XObjectBlob, core::CoreError> source_page(FormSources& sources, const pdf::SourceKey& key,
                                                        const pdf::SourceDoc& source, std::uint32_t page,
                                                        const FormOptions& options) {
  // The same key goes to shared and to default_rgb_copies, so what they hold belongs to this file
  // and variant, not to the single page.
  auto blob = page_to_xobject(source, sources.shared(key), key.path, page, options.content);
  if (!blob || !options.default_rgb) return blob;
  if (auto managed = add_default_rgb(source.document, *blob, options.default_rgb, sources.default_rgb_copies(key));
      !managed) {
    return std::unexpected(managed.error());
  }
  return blob;
}

// An SVG becomes a one-page PDF once per embed mode, alpha and cache, under variant mode + 1,
// or 3 for the picture composed onto white.
std::expected<XObjectBlob, core::CoreError> svg_xobject(FormSources& sources, const std::filesystem::path& path,
                                                        core::SvgEmbedMode mode, std::uint32_t page,
                                                        const FormOptions& options) {
  // VectorPreserve overrides the alpha option, so only the other modes can be composed onto white.
  const SvgAlpha alpha = mode == core::SvgEmbedMode::VectorPreserve ? SvgAlpha::Keep : options.svg_alpha;
  // A mode of value 0 gives 1 and a mode of value 1 gives 2. PDF files use 0, so the two kinds
  // never share an entry. A mode of value 2 would collide with the 3 used for white.
  const std::uint8_t variant = alpha == SvgAlpha::OntoWhite ? 3 : static_cast<std::uint8_t>(static_cast<int>(mode) + 1);
  const pdf::SourceKey key{path, variant};
  pdf::SourceCache& cache = sources.documents();
  auto found = cache.find(key);
  // Only a miss loads, converts and parses. Errors return before the emplace, so a failed SVG
  // leaves no entry and the next call tries again.
  if (found == cache.end()) {
    auto svg = load_svg(path, sources.svg_origin(path));
    if (!svg) return std::unexpected(core::CoreError::pdf(svg.error().message()));
    auto bytes = svg_to_pdf(*svg, mode, alpha);
    if (!bytes) return std::unexpected(core::CoreError::pdf(bytes.error().message()));
    auto document = pdf::parse_document(*bytes, path.string());
    if (!document) {
      return std::unexpected(core::CoreError::pdf(
          fmt::format("cannot open generated PDF of SVG {}: {}", path.string(), document.error().text())));
    }
    pdf::SourceDoc source{std::move(*document), {}};
    // The page map is filled before the entry goes into the cache, so a later hit finds it ready.
    source.pages = pdf::page_map(source.document);
    found = cache.emplace(key, std::move(source)).first;
  }
  return source_page(sources, key, found->second, page, options);
}

}  // namespace

std::expected<XObjectBlob, core::CoreError> load_input_xobject(FormSources& sources, const std::filesystem::path& path,
                                                               core::InputKind kind,
                                                               std::optional<core::SvgEmbedMode> svg_mode,
                                                               std::uint32_t page, const FormOptions& options) {
  switch (kind) {
    case core::InputKind::Pdf: {
      auto source = pdf::source_document(sources.documents(), path, sources.cancelled());
      if (!source) return std::unexpected(core::CoreError::pdf(source.error().text()));
      return source_page(sources, pdf::SourceKey{path, 0}, **source, page, options);
    }
    case core::InputKind::Svg:
      // A missing embed mode is an error, because no mode is assumed here.
      if (!svg_mode) {
        return std::unexpected(
            core::CoreError::pdf(fmt::format("svg_mode_missing: SVG input {} has no embed mode", path.string())));
      }
      return svg_xobject(sources, path, *svg_mode, page, options);
    case core::InputKind::Png:
    case core::InputKind::Jpg:
    case core::InputKind::Tiff: {
      // An image has one page, whatever page is asked for.
      auto blob = image_to_xobject(path);
      if (!blob || !options.default_rgb) return blob;
      // With no source document behind an image, an empty document and an empty set of copies are
      // passed, and nothing carries over to the next image.
      ManagedCopies none;
      if (auto managed = add_default_rgb(pdf::Document{}, *blob, options.default_rgb, none); !managed) {
        return std::unexpected(managed.error());
      }
      return blob;
    }
  }
  // The switch has no default, so a value outside the named kinds ends up here.
  return std::unexpected(core::CoreError::pdf(fmt::format("input {} has an unknown kind", path.string())));
}

}  // namespace folv::sheet
