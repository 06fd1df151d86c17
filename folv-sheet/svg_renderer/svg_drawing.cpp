// The SVG renderer process's drawing: every call into librsvg and cairo.
#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <memory>

#include <fmt/format.h>
#include <librsvg/rsvg.h>

#include "svg_fonts.hpp"
#include "svg_drawing.hpp"

namespace folv::sheet::drawing {
namespace {

template <typename T>
struct GUnref {
  void operator()(T* object) const { g_object_unref(object); }
};
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct SurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDestroy {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;
using Context = std::unique_ptr<cairo_t, ContextDestroy>;

}  // namespace

std::expected<RsvgHandle*, std::string> parse(const char* base_path, std::string_view data) {
  std::unique_ptr<GInputStream, GUnref<GInputStream>> stream(
      g_memory_input_stream_new_from_data(data.data(), static_cast<gssize>(data.size()), nullptr));
  std::unique_ptr<GFile, GUnref<GFile>> base;
  if (base_path != nullptr) base.reset(g_file_new_for_path(base_path));
  GError* raw_error = nullptr;
  RsvgHandle* handle =
      rsvg_handle_new_from_stream_sync(stream.get(), base.get(), RSVG_HANDLE_FLAGS_NONE, nullptr, &raw_error);
  std::unique_ptr<GError, GErrorFree> error(raw_error);
  if (handle == nullptr) return std::unexpected(std::string(error ? error->message : "unknown error"));
  rsvg_handle_set_dpi(handle, 96);
  return handle;
}

void release(RsvgHandle* handle) { g_object_unref(handle); }

namespace {

// The font size that em and ex lengths of the root refer to, in CSS pixels.
constexpr double kFontSizePx = 12;

// A side the document gives as a length, in CSS pixels; none when it is missing, a
// percentage or no length at all (the parser reads those as 100%).
std::optional<double> declared_px(gboolean has, const RsvgLength& length) {
  if (!has) return std::nullopt;
  switch (length.unit) {
    case RSVG_UNIT_PX: return length.length;
    case RSVG_UNIT_IN: return length.length * 96;
    case RSVG_UNIT_CM: return length.length * 96 / 2.54;
    case RSVG_UNIT_MM: return length.length * 96 / 25.4;
    case RSVG_UNIT_PT: return length.length * 96 / 72;
    case RSVG_UNIT_PC: return length.length * 16;
    case RSVG_UNIT_EM: return length.length * kFontSizePx;
    case RSVG_UNIT_EX: return length.length * kFontSizePx / 2;
    default: return std::nullopt;
  }
}

}  // namespace

SvgDeclaredSize declared_size(RsvgHandle* handle) {
  gboolean has_width = FALSE, has_height = FALSE, has_viewbox = FALSE;
  RsvgLength w{}, h{};
  RsvgRectangle viewbox{};
  rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &w, &has_height, &h, &has_viewbox, &viewbox);
  SvgDeclaredSize size{declared_px(has_width, w), declared_px(has_height, h), std::nullopt, std::nullopt};
  if (has_viewbox) {
    size.viewbox_width = viewbox.width;
    size.viewbox_height = viewbox.height;
  }
  return size;
}

namespace {

// Draws the whole document, its text in the SVG fonts, into the CSS-pixel viewport of the context's user space.
std::expected<void, std::string> render(RsvgHandle* handle, double width_px, double height_px, cairo_t* cr) {
  auto fonts = SvgFontScope::enter();
  if (!fonts) return std::unexpected(fonts.error());
  RsvgRectangle viewport{0, 0, width_px, height_px};
  GError* error = nullptr;
  if (!rsvg_handle_render_document(handle, cr, &viewport, &error)) {
    std::string message = error ? error->message : "rendering failed";
    if (error) g_error_free(error);
    return std::unexpected(message);
  }
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
    return std::unexpected(std::string(cairo_status_to_string(cairo_status(cr))));
  return {};
}

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::expected<std::string, std::string> draw_pdf(RsvgHandle* handle, double width_px, double height_px) {
  std::string bytes;
  Surface surface(cairo_pdf_surface_create_for_stream(append_bytes, &bytes, width_px, height_px));
  cairo_surface_set_fallback_resolution(surface.get(), 72 * 1.5, 72 * 1.5);
  Context cr(cairo_create(surface.get()));
  if (auto drawn = render(handle, width_px, height_px, cr.get()); !drawn) return std::unexpected(drawn.error());
  cr.reset();
  cairo_surface_finish(surface.get());
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    return std::unexpected(std::string(cairo_status_to_string(cairo_surface_status(surface.get()))));
  return bytes;
}

namespace {

// Cairo's image surfaces measure at most 32,767 pixels a side.
constexpr std::uint32_t kMaxSurfaceSide = 32767;
constexpr std::uint32_t kTileSide = 16384;
constexpr std::uint32_t kTileMargin = 1024;

struct Region {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
};

// The pixels of `core` (canvas coordinates), which lie at (`left`, `top`) of the drawn
// surface, from native-endian premultiplied ARGB to straight RGBA in the canvas `rgba`,
// `width` pixels wide.
void copy_straight(cairo_surface_t* surface, std::uint32_t left, std::uint32_t top, const Region& core,
                   std::uint32_t width, char* rgba) {
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (std::uint32_t y = 0; y < core.h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(top + y) * stride) + left;
    auto* out = reinterpret_cast<std::uint8_t*>(rgba) + ((static_cast<std::size_t>(core.y) + y) * width + core.x) * 4;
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

std::expected<void, std::string> draw_rgba(RsvgHandle* handle, double width_px, double height_px,
                                           std::uint32_t width, std::uint32_t height, char* rgba) {
  // A canvas that fits one surface is drawn whole; a larger one tile by tile, each tile
  // drawn with a margin so that filters near its edges see the pixels around them.
  const bool whole = width <= kMaxSurfaceSide && height <= kMaxSurfaceSide;
  const std::uint32_t tile = whole ? std::max(width, height) : kTileSide;
  const std::uint32_t margin = whole ? 0 : kTileMargin;
  const auto sx = static_cast<float>(width / width_px);
  const auto sy = static_cast<float>(height / height_px);
  for (std::uint32_t y0 = 0; y0 < height; y0 += tile) {
    for (std::uint32_t x0 = 0; x0 < width; x0 += tile) {
      const Region core{x0, y0, std::min(tile, width - x0), std::min(tile, height - y0)};
      const std::uint32_t left = std::min(margin, x0), top = std::min(margin, y0);
      const Region drawn{x0 - left, y0 - top, std::min(width, core.x + core.w + margin) - (x0 - left),
                         std::min(height, core.y + core.h + margin) - (y0 - top)};
      Surface surface(
          cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(drawn.w), static_cast<int>(drawn.h)));
      if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return std::unexpected(fmt::format("cannot allocate a {} x {} pixmap", width, height));
      {
        Context cr(cairo_create(surface.get()));
        cairo_translate(cr.get(), -static_cast<double>(drawn.x), -static_cast<double>(drawn.y));
        cairo_scale(cr.get(), sx, sy);
        if (auto rendered = render(handle, width_px, height_px, cr.get()); !rendered)
          return std::unexpected(rendered.error());
      }
      cairo_surface_flush(surface.get());
      copy_straight(surface.get(), left, top, core, width, rgba);
    }
  }
  return {};
}

}  // namespace folv::sheet::drawing
