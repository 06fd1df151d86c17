#include "folv/vdp/overlay.hpp"

#include <cairo.h>
#include <fmt/format.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <limits>
#include <memory>

#include "folv/core/text.hpp"
#include "folv/core/text_shortest.hpp"
#include "folv/sheet/builtin_font.hpp"

namespace folv::vdp {
namespace {

using Unexpected = std::unexpected<VdpBridgeError>;

constexpr double kBarcodeDpi = 300;
// The most samples one barcode gets (a box of about 2,000 pt square): the samples are
// embedded uncompressed for every occurrence, so a box from outside must not size them.
constexpr std::uint64_t kMaxBarcodePixels = std::uint64_t{1} << 26;

// Numbers as they were written, so that a size typed as 10.555 shows as 10.56.
std::string fixed(double v, int decimals) { return core::text::fixed_shortest(v, decimals); }
std::string f4(double v) { return fixed(v, 4); }

std::expected<std::string, VdpBridgeError> colour_operator(const std::array<double, 4>& cmyk, bool rgb) {
  for (double v : cmyk) {
    if (!(v >= 0 && v <= 100)) return Unexpected(VdpBridgeError::OverlayColour{cmyk});
  }
  const double c = cmyk[0] / 100, m = cmyk[1] / 100, y = cmyk[2] / 100, k = cmyk[3] / 100;
  if (rgb) return fmt::format("{} {} {} rg", f4((1 - c) * (1 - k)), f4((1 - m) * (1 - k)), f4((1 - y) * (1 - k)));
  return fmt::format("{} {} {} {} k", f4(c), f4(m), f4(y), f4(k));
}

std::expected<std::string, VdpBridgeError> text_fragment(const merged_field::Text& field, bool rgb,
                                                         sheet::GlyphSet& used_glyphs) {
  auto colour = colour_operator(field.font.color_cmyk, rgb);
  if (!colour) return colour;
  if (field.text.empty()) return std::string();
  const double s = field.font.size_pt;
  if (!(s > 0 && s <= kMaxOverlayTextSize)) {
    return Unexpected(VdpBridgeError::Other{
        fmt::format("overlay text size {} must be finite, positive and at most 10000 pt", core::text::display(s))});
  }
  auto face = sheet::bundled_font_face();
  if (!face) return Unexpected(VdpBridgeError::OverlayTextDraw{face.error()});
  auto glyphs = sheet::glyph_ids_for_text(**face, field.text);
  if (!glyphs) return Unexpected(VdpBridgeError::OverlayTextDraw{glyphs.error()});
  auto width = sheet::measure_text_width(**face, field.text, s);
  if (!width) return Unexpected(VdpBridgeError::OverlayTextDraw{width.error()});

  const core::Rect& box = field.rect_pt;
  double dx = 0;
  switch (field.align.horizontal) {
    case core::HorizontalAlign::Left: dx = 0; break;
    case core::HorizontalAlign::Center: dx = (box.w - *width) * 0.5; break;
    case core::HorizontalAlign::Right: dx = box.w - *width; break;
  }
  double dy = 0;
  switch (field.align.vertical) {
    case core::VerticalAlign::Top: dy = box.h - s; break;
    case core::VerticalAlign::Middle: dy = (box.h - 1.2 * s) * 0.5; break;
    case core::VerticalAlign::Bottom: dy = 0; break;
  }
  const double x0 = box.x + std::max(dx, 0.0);
  const double y0 = box.y + std::max(dy, 0.0);
  double cos = 1;
  double sin = 0;
  if (field.rotation_deg != 0) {
    const double r = field.rotation_deg * 0.017453292519943295;
    cos = std::cos(r);
    sin = std::sin(r);
  }

  std::string hex;
  hex.reserve(glyphs->size() * 4);
  for (std::uint16_t glyph : *glyphs) fmt::format_to(std::back_inserter(hex), "{:04X}", glyph);
  std::string fragment = fmt::format("q\n{}\nBT\n/MF1 {} Tf\n{} {} {} {} {} {} Tm\n<{}> Tj\nET\nQ\n", *colour,
                                     fixed(s, 2), f4(cos), f4(sin), f4(-sin), f4(cos), f4(x0), f4(y0), hex);
  used_glyphs.insert(glyphs->begin(), glyphs->end());
  return fragment;
}

// A length in points as pixels at 300 dpi: rounded half away from zero, at least 1 (also
// for NaN), at most the 32-bit maximum.
std::uint64_t raster_pixels(double pt) {
  const double px = std::round(pt / 72 * kBarcodeDpi);
  if (!(px >= 1)) return 1;
  return px >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint64_t>(px);
}

struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
struct SurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoDestroy {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

std::expected<std::string, VdpBridgeError> barcode_fragment(const merged_field::Barcode& field) {
  const std::uint64_t wpx = raster_pixels(field.rect_pt.w);
  const std::uint64_t hpx = raster_pixels(field.rect_pt.h);

  GError* raw_error = nullptr;
  std::unique_ptr<RsvgHandle, GObjectUnref> handle(
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(field.image.data()), field.image.size(), &raw_error));
  if (!handle) {
    std::string text = raw_error ? raw_error->message : "unknown error";
    if (raw_error) g_error_free(raw_error);
    return Unexpected(VdpBridgeError::Svg{"parsing the barcode drawing: " + text});
  }

  auto no_pixmap = [&] {
    return Unexpected(VdpBridgeError::Image{fmt::format("cannot allocate {}×{} pixmap", wpx, hpx)});
  };
  constexpr std::uint64_t kIntMax = std::numeric_limits<int>::max();
  if (wpx > 536'870'911 || 5 * wpx > kIntMax || 5 * hpx > kIntMax || wpx * hpx > kMaxBarcodePixels) {
    return no_pixmap();
  }
  std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(wpx), static_cast<int>(hpx)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return no_pixmap();
  std::unique_ptr<cairo_t, CairoDestroy> cr(cairo_create(surface.get()));
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());

  // The drawing's own size: its width and height, else its viewBox.
  double dw = 0, dh = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &dw, &dh)) {
    gboolean has_width = FALSE, has_height = FALSE, has_viewbox = FALSE;
    RsvgLength w, h;
    RsvgRectangle viewbox{};
    rsvg_handle_get_intrinsic_dimensions(handle.get(), &has_width, &w, &has_height, &h, &has_viewbox, &viewbox);
    dw = has_viewbox ? viewbox.width : 0;
    dh = has_viewbox ? viewbox.height : 0;
  }
  if (dw > 0 && dh > 0) {
    // Stretched over the whole box: the aspect ratio is not kept.
    cairo_scale(cr.get(), static_cast<double>(wpx) / dw, static_cast<double>(hpx) / dh);
    const RsvgRectangle viewport{0, 0, dw, dh};
    if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &raw_error)) {
      std::string text = raw_error ? raw_error->message : "unknown error";
      if (raw_error) g_error_free(raw_error);
      return Unexpected(VdpBridgeError::Svg{"drawing the barcode: " + text});
    }
  }
  cairo_surface_flush(surface.get());

  std::string fragment =
      fmt::format("q\n{} 0 0 {} {} {} cm\nBI\n/W {}\n/H {}\n/CS /G\n/BPC 8\nID\n", f4(field.rect_pt.w),
                  f4(field.rect_pt.h), f4(field.rect_pt.x), f4(field.rect_pt.y), wpx, hpx);
  const std::size_t header = fragment.size();
  fragment.resize(header + wpx * hpx);
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface.get()));
  char* out = fragment.data() + header;
  for (std::uint64_t y = 0; y < hpx; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (std::uint64_t x = 0; x < wpx; ++x) {
      const std::uint32_t p = row[x];
      const std::uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      // Rec. 601 luma, rounded.
      *out++ = static_cast<char>((299 * r + 587 * g + 114 * b + 500) / 1000);
    }
  }
  fragment += "\nEI\nQ\n";
  return fragment;
}

}  // namespace

std::expected<std::string, VdpBridgeError> render_overlays(const MergedField& field, bool rgb_output,
                                                           sheet::GlyphSet& used_glyphs) {
  if (const auto* text = std::get_if<merged_field::Text>(&field)) return text_fragment(*text, rgb_output, used_glyphs);
  return barcode_fragment(std::get<merged_field::Barcode>(field));
}

}  // namespace folv::vdp
