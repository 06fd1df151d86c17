/*
 * Turns one page of a PDF, SVG or image input into a form XObject. PDF and SVG inputs share a
 * path: each is held as a parsed document in the cache of `FormSources`, the SVG after conversion
 * to PDF, and `source_page` builds the form, cuts layers that do not print and adds /DefaultRGB.
 * Images bypass that cache and take only the /DefaultRGB step. One source key selects the cached
 * document, its shared resources and its default-RGB memory, so all three must be looked up with
 * the same key.
 */
#include "folv/sheet/pages/input_xobject.hpp"

#include <utility>

#include <fmt/format.h>

#include "folv/pdf/page_tree.hpp"
#include "folv/pdf/reader.hpp"
#include "folv/sheet/images/image_form.hpp"
#include "folv/sheet/pdfx/default_rgb.hpp"
#include "folv/sheet/pdfx/pdfx_scan.hpp"
#include "log_targets.hpp"
#include "pdfx/hidden_content.hpp"

namespace folv::sheet {
namespace {

// The streams a page's /Contents lists, by id: one reference or an array of references;
// empty for anything else.
std::vector<pdf::ObjectId> content_stream_ids(const pdf::SourceDoc& source, std::uint32_t page) {
  const auto found = source.pages.find(page);
  // An unknown page or an unreadable dictionary gives an empty list, not an error.
  if (!found) return {};
  auto dict = source.document.dictionary(*found);
  const pdf::Object* contents = dict ? (*dict)->get("Contents") : nullptr;
  if (contents == nullptr) return {};
  if (auto id = contents->as_reference()) return {*id};
  std::vector<pdf::ObjectId> ids;
  if (const pdf::Array* list = contents->as_array()) {
    for (const pdf::Object& entry : *list) {
      auto id = entry.as_reference();
      // One entry that is no reference discards the ids gathered so far, so the caller gets the
      // whole list or nothing.
      if (!id) return {};
      ids.push_back(*id);
    }
  }
  return ids;
}

// The page of a source document, with /DefaultRGB where the options ask for it.
std::expected<XObjectBlob, core::CoreError> source_page(FormSources& sources, const pdf::SourceKey& key,
                                                        const pdf::SourceDoc& source, std::uint32_t page,
                                                        const FormOptions& options) {
  SharedResources& shared = sources.shared(key);
  auto blob = page_to_xobject(source, shared, key.path, page, options.content);
  // The layers kept for the viewer read as the content left out reads them.
  if (blob && !options.leave_out_hidden) without_cyclic_expressions(source.document, blob->objects);
  if (blob && options.leave_out_hidden && !blob->groups_off.empty()) {
    // A /Filter means the bytes are still encoded as the source stored them, and `printed_content`
    // has to read the operators. The page is therefore built again with decoded content; pages
    // without a hidden group keep their stored stream.
    if (blob->dict.contains("Filter")) blob = page_to_xobject(source, shared, key.path, page, PageContent::Decoded);
    if (!blob) return blob;
    const pdf::Object* resources = blob->dict.get("Resources");
    const std::set<pdf::ObjectId>& hidden = shared.groups_not_printed(source.document);
    auto printed = printed_content(source.document, content_bytes(*blob),
                                   resources != nullptr ? resources->as_dictionary() : nullptr, hidden);
    if (printed) {
      // The forms the page uses are handled only once its own content succeeded. Their error is
      // moved into `printed` so that both failures get the same page label below.
      if (auto forms = leave_out_hidden_forms(source.document, blob->objects, hidden, shared.printed_forms()); !forms)
        printed = std::unexpected(forms.error());
    }
    if (!printed) return std::unexpected(core::CoreError::pdf(fmt::format("page {} of {}: {}", page, key.path.string(),
                                                                          printed.error().message())));
    if (auto log = xobject_log(); log->should_log(spdlog::level::debug)) {
      log->debug("page {} of {}: content of {} layers not printed left out", page, key.path.string(),
                 blob->groups_off.size());
    }
    // /Length still counts the content before the cut. The content has no /Filter by now, so the
    // size of the printed text is the stream's length.
    blob->dict.set("Length", pdf::Object::integer(static_cast<std::int64_t>((*printed)->size())));
    blob->content = std::move(*printed);
  }
  // A failed load is returned as it is. /DefaultRGB comes last, so it works on the content that is
  // left after hidden layers are gone.
  if (!blob || !options.default_rgb) return blob;
  if (auto managed = add_default_rgb(source.document, *blob, options.default_rgb, sources.default_rgb_memory(key),
                                     content_stream_ids(source, page));
      !managed) {
    return std::unexpected(managed.error());
  }
  return blob;
}

// Vector content that output without transparency cannot hold: the drawing's PDF/X-1a
// finding, named by the file the SVG was added from.
std::expected<void, core::CoreError> refuse_transparency(const FormSources& sources, const std::filesystem::path& path,
                                                         pdf::SourceDoc& document) {
  const std::string name = sources.svg_origin(path).value_or(path).filename().string();
  auto findings = scan_source_for_pdfx(document, path, name, core::PdfFlavour::PdfX1a, false);
  if (!findings) return std::unexpected(findings.error());
  // Only a transparency finding refuses the drawing; findings of other kinds are passed over here.
  for (const PdfxPageIssue& finding : findings->issues()) {
    if (finding.kind == plan::ValidationIssueKind::Transparency) {
      return std::unexpected(core::CoreError::pdf(
          finding.message + " Switch this SVG to the 300 dpi raster embed mode, which lays it onto white."));
    }
  }
  return {};
}

// An SVG becomes a one-page PDF once per embed mode, alpha and cache, under variant mode + 1,
// or 3 for the picture composed onto white.
std::expected<XObjectBlob, core::CoreError> svg_xobject(FormSources& sources, const std::filesystem::path& path,
                                                        core::SvgEmbedMode mode, std::uint32_t page,
                                                        const FormOptions& options) {
  // The vector mode keeps its alpha whatever the options ask, which is why `refuse_transparency`
  // has to check it further down.
  const SvgAlpha alpha = mode == core::SvgEmbedMode::VectorPreserve ? SvgAlpha::Keep : options.svg_alpha;
  // The mode's numeric value is part of the key: value 0 with alpha kept gives variant 1, value 1
  // gives 2. A mode of value 2 would give 3 and share its key with the picture on white. PDF
  // inputs use variant 0.
  const std::uint8_t variant = alpha == SvgAlpha::OntoWhite ? 3 : static_cast<std::uint8_t>(static_cast<int>(mode) + 1);
  const pdf::SourceKey key{path, variant};
  pdf::SourceCache& cache = sources.documents();
  auto found = cache.find(key);
  // Each failure below returns before `emplace`, so nothing half made is cached and the next call
  // tries again.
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
    // The budget must be in place before `page_list` reads the document.
    source.document.set_decode_budget(sources.decode_budget());
    source.pages = pdf::page_list(source.document);
    found = cache.emplace(key, std::move(source)).first;
  }
  // Checked on cache hits too: the key does not record that white was asked for in vector mode, so
  // a document cached by a call that allowed transparency would otherwise pass unchecked.
  if (options.svg_alpha == SvgAlpha::OntoWhite && mode == core::SvgEmbedMode::VectorPreserve) {
    if (auto refused = refuse_transparency(sources, path, found->second); !refused) {
      return std::unexpected(std::move(refused.error()));
    }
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
      auto source = pdf::source_document(sources.documents(), path, sources.cancelled(), sources.decode_budget());
      if (!source) return std::unexpected(core::CoreError::pdf(source.error().text()));
      return source_page(sources, pdf::SourceKey{path, 0}, **source, page, options);
    }
    case core::InputKind::Svg:
      // Only SVG inputs need a mode; the other kinds ignore it.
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
      // An image has no source document, so an empty one stands in, and the memory lasts for this
      // call only: nothing carries over to another image.
      DefaultRgbMemory none;
      if (auto managed = add_default_rgb(pdf::Document{}, *blob, options.default_rgb, none); !managed) {
        return std::unexpected(managed.error());
      }
      return blob;
    }
  }
  // Every case above returns. A new input kind without its own case would arrive here, which is
  // undefined behaviour.
  std::unreachable();
}

}  // namespace folv::sheet
