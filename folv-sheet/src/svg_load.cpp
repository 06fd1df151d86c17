#include "folv/sheet/svg_load.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <librsvg/rsvg.h>
#include <zlib.h>
#include <pugixml.hpp>

#include "folv/sheet/builtin_font.hpp"
#include "image_decoders.hpp"
#include "svg_xml.hpp"

namespace folv::sheet {
namespace {

using Kind = SvgError::Kind;

template <typename T>
struct GUnref {
  void operator()(T* object) const { g_object_unref(object); }
};
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

bool gzip_data(std::string_view data) { return data.size() >= 2 && data[0] == '\x1f' && data[1] == '\x8b'; }

// A gzip member inflated, at most `limit` bytes.
std::expected<std::string, std::string> gunzip(std::string_view data, std::size_t limit) {
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return std::unexpected(std::string("cannot start gzip"));
  std::string out;
  char buffer[65536];
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    zs.next_out = reinterpret_cast<Bytef*>(buffer);
    zs.avail_out = sizeof buffer;
    status = inflate(&zs, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) {
      std::string message = zs.msg ? zs.msg : "invalid gzip data";
      inflateEnd(&zs);
      return std::unexpected(message);
    }
    out.append(buffer, sizeof buffer - zs.avail_out);
    if (out.size() > limit) {
      inflateEnd(&zs);
      return std::unexpected(fmt::format("decompressed SVG exceeds {} bytes", limit));
    }
    if (status == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
      inflateEnd(&zs);
      return std::unexpected(std::string("truncated gzip data"));
    }
  }
  inflateEnd(&zs);
  return out;
}

constexpr std::size_t kMaxSvgText = std::size_t{256} << 20;

std::expected<std::unique_ptr<RsvgHandle, RsvgHandleDeleter>, SvgError> parse_svg(const std::filesystem::path& path,
                                                                                  std::string_view data) {
  std::unique_ptr<GInputStream, GUnref<GInputStream>> stream(
      g_memory_input_stream_new_from_data(data.data(), static_cast<gssize>(data.size()), nullptr));
  std::unique_ptr<GFile, GUnref<GFile>> base;
  if (path.has_parent_path()) base.reset(g_file_new_for_path(path.c_str()));
  GError* raw_error = nullptr;
  RsvgHandle* handle =
      rsvg_handle_new_from_stream_sync(stream.get(), base.get(), RSVG_HANDLE_FLAGS_NONE, nullptr, &raw_error);
  std::unique_ptr<GError, GErrorFree> error(raw_error);
  if (handle == nullptr) return std::unexpected(SvgError(Kind::Parse, path, error ? error->message : "unknown error"));
  rsvg_handle_set_dpi(handle, 96);
  return std::unique_ptr<RsvgHandle, RsvgHandleDeleter>(handle);
}

// The document's size in CSS pixels: its width and height, else its viewBox, else 100 × 100.
std::pair<double, double> size_px(RsvgHandle* handle) {
  double width = 0;
  double height = 0;
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) return {width, height};
  gboolean has_width = FALSE, has_height = FALSE, has_viewbox = FALSE;
  RsvgLength w, h;
  RsvgRectangle viewbox;
  rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &w, &has_height, &h, &has_viewbox, &viewbox);
  if (has_viewbox) return {viewbox.width, viewbox.height};
  return {100, 100};
}

}  // namespace

void RsvgHandleDeleter::operator()(RsvgHandle* handle) const { g_object_unref(handle); }

std::expected<void, SvgError> check_font_families(const std::filesystem::path& path, std::string_view value) {
  for (const std::string& part : split_font_families(value)) {
    if (part.empty() || is_generic_family(part)) continue;
    if (equals_ascii_ignoring_case(part, kBuiltinFontFamily)) return {};
    return std::unexpected(SvgError(Kind::FontFamily, path, part));
  }
  return {};
}

std::expected<LoadedSvg, SvgError> load_svg(const std::filesystem::path& path) {
  auto data = read_file_bytes(path);
  if (!data) return std::unexpected(SvgError(Kind::Read, path, data.error()));
  auto handle = parse_svg(path, *data);
  if (!handle) return std::unexpected(std::move(handle.error()));
  const auto [width, height] = size_px(handle->get());
  // A zero or negative length is a size the parser refuses, reported as 0 x 0.
  if (width <= 0 || height <= 0) return std::unexpected(SvgError::no_usable_size(path, 0, 0));
  if (!std::isfinite(width) || !std::isfinite(height)) {
    return std::unexpected(SvgError::no_usable_size(path, static_cast<float>(width), static_cast<float>(height)));
  }

  std::string text;
  if (gzip_data(*data)) {
    auto inflated = gunzip(*data, kMaxSvgText);
    if (!inflated) return std::unexpected(SvgError(Kind::Parse, path, inflated.error()));
    text = std::move(*inflated);
  } else {
    text = std::move(*data);
  }
  auto checked = check_svg_xml(path, text);
  if (!checked) return std::unexpected(std::move(checked.error()));

  LoadedSvg svg;
  svg.path = path;
  svg.handle = std::move(*handle);
  svg.width_px = width;
  svg.height_px = height;
  svg.size_pt[0] = width * 0.75;
  svg.size_pt[1] = height * 0.75;
  svg.unsupported_spread = std::move(*checked);
  return svg;
}

}  // namespace folv::sheet
