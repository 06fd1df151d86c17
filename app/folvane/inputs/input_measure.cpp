#include "folvane/inputs/input_measure.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "folv/core/log.hpp"
#include "folv/pdf/source.hpp"
#include "folv/sheet/svg/svg_load.hpp"
#include "folv/sheet/svg/svg_pdf.hpp"
#include "folvane/files/path_text.hpp"

namespace folvane {
namespace fs = std::filesystem;
using folv::core::Input;
using folv::core::InputKind;
using folv::core::Size;

namespace {

// The raster embed mode's resolution and its most pixels.
using folv::sheet::kSvgMaxRasterPixels;
using folv::sheet::kSvgRasterDpi;

// Every new input starts from one record; the kinds fill in what they measured.
Input new_input(const StoredInput& stored, std::uint32_t pages, Size first_page_size) {
  Input input;
  input.id = folv::core::Ulid::generate();
  input.stored_path = path_text(stored.stored_path);
  input.filename = path_text(stored.user_path.filename());
  input.hash_hex = stored.hash_hex;
  input.kind = stored.kind;
  input.pages = pages;
  input.page_size_pt = first_page_size;
  input.page_size_detected = true;
  input.color_convert = true;
  return input;
}

}  // namespace

std::expected<Input, IngestError> inspect_stored_input(const StoredInput& stored) {
  switch (stored.kind) {
    case InputKind::Pdf: {
      auto inspection = inspect_pdf(stored.user_path, stored.stored_path);
      if (!inspection) return std::unexpected(std::move(inspection.error()));
      Input input = new_input(stored, inspection->pages, inspection->first_page_size);
      if (inspection->bleed_detected) input.bleed_override = inspection->bleed;
      // The pages' sizes are kept only when they differ: the first page's size is every
      // page's when the list is empty, and a job carries its inputs into every edit.
      if (inspection->page_sizes.run_count() > 1) input.page_sizes_pt = std::move(inspection->page_sizes);
      return input;
    }
    case InputKind::Svg: {
      // A drawing is one page of its size in points, placed as vector content by default.
      // Its images lie beside the user's file, not beside the copy being inspected.
      auto svg = folv::sheet::load_svg(stored.stored_path, stored.user_path);
      if (!svg) return std::unexpected(IngestError::svg(stored.user_path, svg.error().message()));
      // A drawing the renderer refuses would stop every export that places it.
      if (auto drawn = folv::sheet::check_svg_draws(*svg); !drawn) {
        return std::unexpected(IngestError::svg(stored.user_path, drawn.error().message()));
      }
      for (const std::string& feature : svg->drawn_otherwise) {
        folv::core::logger("folvane_lib::commands")
            ->warn("SVG {} uses {}, which this platform's SVG renderer draws otherwise than SVG defines",
                   path_text(stored.user_path), feature);
      }
      const Size size{svg->size_pt[0], svg->size_pt[1]};
      Input input = new_input(stored, 1, size);
      input.page_sizes_pt = {size};
      input.svg_embed = folv::core::SvgEmbedMode::VectorPreserve;
      // What the vector road cannot draw (a gradient spread, stretched text) puts the drawing
      // on the raster road, which every export writes; one too large for that road is
      // refused now.
      const std::string& spread = svg->unsupported_spread;
      std::string reason;
      if (!spread.empty()) {
        reason = fmt::format("a gradient uses spreadMethod=\"{}\"", spread);
      } else {
        auto stretched = folv::sheet::stretched_text_of(*svg);
        if (!stretched) return std::unexpected(IngestError::svg(stored.user_path, stretched.error().message()));
        if (*stretched) reason = "text is set under a non-uniform scale";
      }
      if (!reason.empty()) {
        const double pixels = std::ceil(size.w / 72 * kSvgRasterDpi) * std::ceil(size.h / 72 * kSvgRasterDpi);
        if (pixels > kSvgMaxRasterPixels) {
          return std::unexpected(IngestError::svg(
              stored.user_path, fmt::format("{}, which only the {} dpi raster embed mode draws, and the drawing is too "
                                            "large for it ({} pixels, at most {})",
                                            reason, kSvgRasterDpi, pixels, kSvgMaxRasterPixels)));
        }
        input.svg_embed = folv::core::SvgEmbedMode::Rasterize300Dpi;
        folv::core::logger("folvane_lib::commands")
            ->warn("SVG {}: {}, which vector preserve cannot render: it is placed as a {} dpi raster",
                   path_text(stored.user_path), reason, kSvgRasterDpi);
      }
      return input;
    }
    case InputKind::Png:
    case InputKind::Jpg:
    case InputKind::Tiff: break;
  }
  const auto size = inspect_image(stored.user_path, stored.stored_path, stored.kind);
  if (!size) return std::unexpected(size.error());
  Input input = new_input(stored, 1, *size);
  input.page_sizes_pt = {*size};
  return input;
}

std::expected<folv::pdf::PageBoxes, IngestError> read_page_boxes(const fs::path& stored_path, std::uint32_t page) {
  if (page == 0) return std::unexpected(IngestError::page_out_of_range(stored_path, 0));
  folv::pdf::SourceCache cache;
  auto boxes = folv::pdf::source_page_boxes(cache, stored_path, page);
  if (!boxes) return std::unexpected(IngestError::message_error(boxes.error().message()));
  return *boxes;
}

}  // namespace folvane
