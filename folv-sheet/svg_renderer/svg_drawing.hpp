// The SVG renderer process's calls into librsvg and cairo.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "svg/svg_render_protocol.hpp"

typedef struct _RsvgHandle RsvgHandle;

namespace folv::sheet::drawing {

// Parses the document; relative references resolve against the folder of `base_path`
// when it has one.
std::expected<RsvgHandle*, std::string> parse(const char* base_path, std::string_view data);
void release(RsvgHandle* handle);
SvgDeclaredSize declared_size(RsvgHandle* handle);
// The drawing as the bytes of a one-page PDF of `width_px` × `height_px` points, one CSS
// pixel a point.
std::expected<std::string, std::string> draw_pdf(RsvgHandle* handle, double width_px, double height_px);
// The drawing's CSS-pixel viewport stretched onto a `width` × `height` canvas of straight
// RGBA, rows top first, into `rgba` (width × height × 4 bytes, zeroed).
std::expected<void, std::string> draw_rgba(RsvgHandle* handle, double width_px, double height_px, std::uint32_t width,
                                           std::uint32_t height, char* rgba);

}  // namespace folv::sheet::drawing
