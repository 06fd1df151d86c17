#include "folv/sheet/svg_pdf.hpp"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include <fmt/format.h>
#include <librsvg/rsvg.h>

#include "folv/core/text.hpp"
#include "folv/pdf/flate.hpp"
#include "folv/pdf/page_tree.hpp"
#include "folv/pdf/reader.hpp"
#include "folv/pdf/serializer.hpp"
#include "folv/sheet/writer_utils.hpp"
#include "svg_fonts.hpp"
#include "svg_pdf_repairs.hpp"

namespace folv::sheet {
namespace {

using Kind = SvgError::Kind;
constexpr double kRasterDpi = 300;
constexpr double kMaxRasterPixels = 256'000'000;
// The side of the canvas on which check_svg_draws draws.
constexpr double kCheckSide = 64;

struct SurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDestroy {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;
using Context = std::unique_ptr<cairo_t, ContextDestroy>;

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Draws the whole document, its text in the SVG fonts, into the CSS-pixel viewport of the context's user space.
std::expected<void, std::string> render(const LoadedSvg& svg, cairo_t* cr) {
  auto fonts = SvgFontScope::enter();
  if (!fonts) return std::unexpected(fonts.error());
  RsvgRectangle viewport{0, 0, svg.width_px, svg.height_px};
  GError* error = nullptr;
  if (!rsvg_handle_render_document(svg.handle.get(), cr, &viewport, &error)) {
    std::string message = error ? error->message : "rendering failed";
    if (error) g_error_free(error);
    return std::unexpected(message);
  }
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
    return std::unexpected(std::string(cairo_status_to_string(cairo_status(cr))));
  return {};
}

// A stream written as it is: marked as encoded, with no filter to undo.
pdf::Object uncompressed(std::string data) { return pdf::Stream::make({}, std::move(data), true); }

pdf::Object box(double width, double height) {
  return pdf::Array{pdf::Object::integer(0), pdf::Object::integer(0), pdf::Object::real(static_cast<float>(width)),
                    pdf::Object::real(static_cast<float>(height))};
}

std::expected<std::string, SvgError> vector_pdf(const LoadedSvg& svg) {
  auto fail = [&](Kind kind, std::string text) { return std::unexpected(SvgError(kind, svg.path, std::move(text))); };
  if (std::string_view spread = find_unsupported_spread(svg); !spread.empty())
    return fail(Kind::SpreadMethod, std::string(spread));
  // One CSS pixel is written as one point; the form's matrix scales it back.
  std::string bytes;
  {
    Surface surface(cairo_pdf_surface_create_for_stream(append_bytes, &bytes, svg.width_px, svg.height_px));
    cairo_surface_set_fallback_resolution(surface.get(), 72 * 1.5, 72 * 1.5);
    Context cr(cairo_create(surface.get()));
    if (auto drawn = render(svg, cr.get()); !drawn) return fail(Kind::VectorConversion, drawn.error());
    cr.reset();
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
      return fail(Kind::VectorConversion, cairo_status_to_string(cairo_surface_status(surface.get())));
    }
  }
  auto document = pdf::parse_document(bytes, svg.path.string());
  if (!document) return fail(Kind::PdfAssembly, document.error().text());
  settle_zero_width_last_pieces(*document);
  if (auto dashes = lengthen_zero_dashes(*document); !dashes) return fail(Kind::PdfAssembly, dashes.error());
  const auto pages = pdf::page_map(*document);
  const auto first = pages.find(1);
  if (first == pages.end()) return fail(Kind::PdfAssembly, "converted SVG has no page");
  pdf::Dictionary* page = document->find(first->second) ? document->find(first->second)->as_dictionary() : nullptr;
  if (page == nullptr) return fail(Kind::PdfAssembly, "page 1 is not a dictionary");
  const pdf::Object* contents = page->get("Contents");
  if (contents == nullptr || !contents->is_reference()) {
    return fail(Kind::PdfAssembly, fmt::format("page /Contents: expected a reference, found {}",
                                               contents ? object_type_name(*contents) : "nothing"));
  }
  const pdf::Object* resources = page->get("Resources");
  if (resources == nullptr) return fail(Kind::PdfAssembly, "page /Resources: the key is missing");
  const pdf::ObjectId content_id = *contents->as_reference();
  pdf::Object* content = document->find(content_id);
  if (content == nullptr || content->as_stream() == nullptr) {
    return fail(Kind::PdfAssembly, fmt::format("page content stream: {} is not a stream", pdf::to_string(content_id)));
  }
  pdf::Dictionary& form = content->as_stream()->dict;
  form.set("Type", pdf::Object::name("XObject"));
  form.set("Subtype", pdf::Object::name("Form"));
  form.set("BBox", box(svg.width_px, svg.height_px));
  form.set("Matrix", pdf::Array{pdf::Object::real(0.75f), pdf::Object::integer(0), pdf::Object::integer(0),
                                pdf::Object::real(0.75f), pdf::Object::integer(0), pdf::Object::integer(0)});
  form.set("Resources", *resources);
  const pdf::ObjectId call = document->add(uncompressed("/SvgFm Do"));
  page = document->find(first->second)->as_dictionary();
  page->set("Contents", pdf::Object(call));
  page->set("Resources", pdf::Dictionary{{"XObject", pdf::Dictionary{{"SvgFm", pdf::Object(content_id)}}}});
  page->set("MediaBox", box(svg.size_pt[0], svg.size_pt[1]));
  auto saved = pdf::serialize(*document);
  if (!saved) return fail(Kind::PdfAssembly, saved.error().text());
  return std::move(*saved);
}

pdf::Dictionary image_dict(std::uint32_t w, std::uint32_t h, std::string_view space) {
  return pdf::Dictionary{{"Type", pdf::Object::name("XObject")},      {"Subtype", pdf::Object::name("Image")},
                         {"Width", pdf::Object::integer(w)},          {"Height", pdf::Object::integer(h)},
                         {"ColorSpace", pdf::Object::name(space)},    {"BitsPerComponent", pdf::Object::integer(8)},
                         {"Filter", pdf::Object::name("FlateDecode")}};
}

std::expected<std::string, SvgError> raster_pdf(const LoadedSvg& svg, SvgAlpha alpha_mode) {
  auto fail = [&](Kind kind, std::string text) { return std::unexpected(SvgError(kind, svg.path, std::move(text))); };
  const double w = std::ceil(svg.size_pt[0] / 72 * kRasterDpi);
  const double h = std::ceil(svg.size_pt[1] / 72 * kRasterDpi);
  if (w * h > kMaxRasterPixels) {
    return fail(Kind::Rasterization,
                fmt::format("a {} x {} pixel raster at {} DPI exceeds the {} pixel limit; use vector preserve",
                            core::text::display(w), core::text::display(h), core::text::display(kRasterDpi),
                            core::text::display(kMaxRasterPixels)));
  }
  auto clamp = [](double v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0, 4294967295.0)); };
  auto image = render_svg_pixmap(svg, clamp(w), clamp(h));
  if (!image) return std::unexpected(std::move(image.error()));
  const std::size_t count = static_cast<std::size_t>(image->width) * image->height;
  const bool onto_white = alpha_mode == SvgAlpha::OntoWhite;
  std::string rgb;
  std::string alpha;
  if (onto_white) {
    rgb = rgba_over_white(image->pixels);
  } else {
    rgb.assign(count * 3, '\0');
    alpha.assign(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
      rgb.replace(i * 3, 3, image->pixels, i * 4, 3);
      alpha[i] = image->pixels[i * 4 + 3];
    }
  }
  image->pixels = std::string();
  auto packed_rgb = pdf::flate_encode(rgb, 6);
  if (!packed_rgb) return fail(Kind::PdfAssembly, packed_rgb.error());

  pdf::Document document;
  document.version = "1.5";
  pdf::Dictionary color = image_dict(image->width, image->height, "DeviceRGB");
  if (!onto_white) {
    auto packed_alpha = pdf::flate_encode(alpha, 6);
    if (!packed_alpha) return fail(Kind::PdfAssembly, packed_alpha.error());
    document.set({1, 0}, pdf::Stream::make(image_dict(image->width, image->height, "DeviceGray"),
                                           std::move(*packed_alpha), true));
    color.set("SMask", pdf::Object(pdf::ObjectId{1, 0}));
  }
  document.set({2, 0}, pdf::Stream::make(std::move(color), std::move(*packed_rgb), true));
  document.set({3, 0}, uncompressed(fmt::format("q {} 0 0 {} 0 0 cm /Im0 Do Q", core::text::display(svg.size_pt[0]),
                                                core::text::display(svg.size_pt[1]))));
  document.set({5, 0}, pdf::Dictionary{
                           {"Type", pdf::Object::name("Page")},
                           {"Parent", pdf::Object(pdf::ObjectId{4, 0})},
                           {"Contents", pdf::Object(pdf::ObjectId{3, 0})},
                           {"MediaBox", box(svg.size_pt[0], svg.size_pt[1])},
                           {"Resources",
                            pdf::Dictionary{{"XObject", pdf::Dictionary{{"Im0", pdf::Object(pdf::ObjectId{2, 0})}}}}}});
  document.set({4, 0}, pdf::Dictionary{{"Type", pdf::Object::name("Pages")},
                                       {"Kids", pdf::Array{pdf::Object(pdf::ObjectId{5, 0})}},
                                       {"Count", pdf::Object::integer(1)}});
  document.set({6, 0},
               pdf::Dictionary{{"Type", pdf::Object::name("Catalog")}, {"Pages", pdf::Object(pdf::ObjectId{4, 0})}});
  document.trailer.set("Root", pdf::Object(pdf::ObjectId{6, 0}));
  auto saved = pdf::serialize(document);
  if (!saved) return fail(Kind::PdfAssembly, saved.error().text());
  return std::move(*saved);
}

// Cairo's image surfaces measure at most 32,767 pixels a side.
constexpr std::uint32_t kMaxSurfaceSide = 32767;
constexpr std::uint32_t kTileSide = 16384;
constexpr std::uint32_t kTileMargin = 1024;
// Cairo holds device coordinates in 24.8 fixed point: a tile's drawing stays within its
// range while the whole canvas does.
constexpr std::uint32_t kMaxPixmapSide = 1u << 22;
constexpr std::uint64_t kMaxPixmapPixels = 1ull << 30;

struct Region {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
};

// The pixels of `core` (canvas coordinates), which lie at (`left`, `top`) of the drawn
// surface, from native-endian premultiplied ARGB to straight RGBA.
void copy_straight(cairo_surface_t* surface, std::uint32_t left, std::uint32_t top, const Region& core,
                   RgbaImage& image) {
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (std::uint32_t y = 0; y < core.h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(top + y) * stride) + left;
    auto* out = reinterpret_cast<std::uint8_t*>(image.pixels.data()) +
                ((static_cast<std::size_t>(core.y) + y) * image.width + core.x) * 4;
    for (std::uint32_t x = 0; x < core.w; ++x, out += 4) {
      const std::uint32_t p = row[x];
      const unsigned a = p >> 24;
      const unsigned rgb[3] = {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
      for (int c = 0; c < 3; ++c) {
        out[c] = a == 255 ? rgb[c]
                 : a == 0 ? 0
                          : static_cast<std::uint8_t>(std::clamp(rgb[c] / (a / 255.0) + 0.5, 0.0, 255.0));
      }
      out[3] = static_cast<std::uint8_t>(a);
    }
  }
}

}  // namespace

std::expected<RgbaImage, SvgError> render_svg_pixmap(const LoadedSvg& svg, std::uint32_t width, std::uint32_t height) {
  auto refuse = [&] {
    return std::unexpected(
        SvgError(Kind::Rasterization, svg.path, fmt::format("cannot allocate a {} x {} pixmap", width, height)));
  };
  if (width == 0 || height == 0 || width > kMaxPixmapSide || height > kMaxPixmapSide ||
      static_cast<std::uint64_t>(width) * height > kMaxPixmapPixels) {
    return refuse();
  }
  RgbaImage image{width, height, std::string(static_cast<std::size_t>(width) * height * 4, '\0')};
  // A canvas that fits one surface is drawn whole; a larger one tile by tile, each tile
  // drawn with a margin so that filters near its edges see the pixels around them.
  const bool whole = width <= kMaxSurfaceSide && height <= kMaxSurfaceSide;
  const std::uint32_t tile = whole ? std::max(width, height) : kTileSide;
  const std::uint32_t margin = whole ? 0 : kTileMargin;
  const auto sx = static_cast<float>(width / svg.width_px);
  const auto sy = static_cast<float>(height / svg.height_px);
  for (std::uint32_t y0 = 0; y0 < height; y0 += tile) {
    for (std::uint32_t x0 = 0; x0 < width; x0 += tile) {
      const Region core{x0, y0, std::min(tile, width - x0), std::min(tile, height - y0)};
      const std::uint32_t left = std::min(margin, x0), top = std::min(margin, y0);
      const Region drawn{x0 - left, y0 - top, std::min(width, core.x + core.w + margin) - (x0 - left),
                         std::min(height, core.y + core.h + margin) - (y0 - top)};
      Surface surface(
          cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(drawn.w), static_cast<int>(drawn.h)));
      if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return refuse();
      {
        Context cr(cairo_create(surface.get()));
        cairo_translate(cr.get(), -static_cast<double>(drawn.x), -static_cast<double>(drawn.y));
        cairo_scale(cr.get(), sx, sy);
        if (auto rendered = render(svg, cr.get()); !rendered)
          return std::unexpected(SvgError(Kind::Rasterization, svg.path, rendered.error()));
      }
      cairo_surface_flush(surface.get());
      copy_straight(surface.get(), left, top, core, image);
    }
  }
  return image;
}

std::expected<void, SvgError> check_svg_draws(const LoadedSvg& svg) {
  const double scale = std::min(1.0, kCheckSide / std::max(svg.width_px, svg.height_px));
  auto pixels = [scale](double side) {
    return static_cast<std::uint32_t>(std::clamp(std::ceil(side * scale), 1.0, kCheckSide));
  };
  auto drawn = render_svg_pixmap(svg, pixels(svg.width_px), pixels(svg.height_px));
  if (!drawn) return std::unexpected(SvgError(Kind::Drawing, svg.path, drawn.error().detail()));
  return {};
}

std::expected<std::string, SvgError> svg_to_pdf(const LoadedSvg& svg, core::SvgEmbedMode mode, SvgAlpha alpha) {
  return mode == core::SvgEmbedMode::VectorPreserve ? vector_pdf(svg) : raster_pdf(svg, alpha);
}

}  // namespace folv::sheet
