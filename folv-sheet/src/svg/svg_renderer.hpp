// The SVG renderer: librsvg, cairo, pango and fontconfig in a process of their own
// (svg_renderer/), started beside the program on the first SVG read, so that a panic of
// the library, a crash or a drawing that takes all memory fails that drawing and not the
// program, and a program placing no SVG maps none of them. Every call fails with the
// renderer's own text, or with how its process ended.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "folv/io/helper_process.hpp"
#include "folv/sheet/svg/svg_load.hpp"
#include "svg/svg_render_protocol.hpp"

namespace folv::sheet {

// The renderer program's file name, beside the program.
inline constexpr const char* kSvgRendererProgram = "folvane-svg-renderer";

// What one renderer process may take: a canvas's largest bitmap (1 GiB) and as much again
// for the library's own work; the time of one drawing.
inline constexpr io::HelperLimits kSvgRendererLimits{
    .memory_bytes = std::uint64_t{2} << 30, .seconds = 20, .kept_bytes = std::uint64_t{512} << 20};

// Parses the document; relative references resolve against the folder of `base_path`
// when it is not empty.
std::expected<std::unique_ptr<SvgHandle, SvgHandleDeleter>, std::string> parse_svg_drawing(
    const std::string& base_path, std::string_view data);
SvgDeclaredSize declared_size(const SvgHandle& handle);
// The drawing as the bytes of a one-page PDF of `width_px` × `height_px` points, one CSS
// pixel a point.
std::expected<std::string, std::string> draw_svg_pdf(const SvgHandle& handle, double width_px, double height_px);
// The drawing's CSS-pixel viewport stretched onto a `width` × `height` canvas of straight
// RGBA, rows top first, into `rgba` (width × height × 4 bytes).
std::expected<void, std::string> draw_svg_rgba(const SvgHandle& handle, double width_px, double height_px,
                                               std::uint32_t width, std::uint32_t height, char* rgba);
// The characters of a UTF-8 text that no font SVG text is set in has, each once, in the
// order they first appear; characters that are not drawn are not looked at.
std::expected<std::u32string, std::string> svg_characters_without_font(std::string_view text);

// The process-wide renderer process.
io::HelperProcess& svg_renderer_process();

}  // namespace folv::sheet
