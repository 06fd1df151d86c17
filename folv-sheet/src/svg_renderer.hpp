// The SVG renderer: librsvg, cairo, pango and fontconfig, behind a module of their own that
// is loaded when the first SVG is read, so that a program placing none maps none of them.
// The module (svg_renderer/) and this component are built together; this header is the
// whole of their interface.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

typedef struct _RsvgHandle RsvgHandle;

namespace folv::sheet {

// The size a drawing declares: each side given as a length, in CSS pixels (a missing side,
// a percentage or no length at all gives none), and the viewBox's sides.
struct SvgDeclaredSize {
  std::optional<double> width_px;
  std::optional<double> height_px;
  std::optional<double> viewbox_width;
  std::optional<double> viewbox_height;
};

struct SvgRendererApi {
  std::uint32_t version;
  // Parses the document; relative references resolve against the folder of `base_path`
  // when it has one.
  std::expected<RsvgHandle*, std::string> (*parse)(const char* base_path, std::string_view data);
  void (*release)(RsvgHandle* handle);
  SvgDeclaredSize (*declared_size)(RsvgHandle* handle);
  // The drawing as the bytes of a one-page PDF of `width_px` × `height_px` points, one
  // CSS pixel a point.
  std::expected<std::string, std::string> (*draw_pdf)(RsvgHandle* handle, double width_px, double height_px);
  // The drawing's CSS-pixel viewport stretched onto a `width` × `height` canvas of straight
  // RGBA, rows top first, into `rgba` (width × height × 4 bytes, zeroed).
  std::expected<void, std::string> (*draw_rgba)(RsvgHandle* handle, double width_px, double height_px,
                                                std::uint32_t width, std::uint32_t height, char* rgba);
  // The characters of a UTF-8 text that no font SVG text is set in has, each once, in the
  // order they first appear; characters that are not drawn are not looked at.
  std::expected<std::u32string, std::string> (*characters_without_font)(std::string_view text);
};

inline constexpr std::uint32_t kSvgRendererVersion = 1;
// The module's file, beside the program.
inline constexpr std::string_view kSvgRendererModule = "libfolv_svg_renderer.so";
// Its entry point: takes the built-in font (bytes and family, which stay valid for the
// process's life) and returns the interface.
inline constexpr const char* kSvgRendererEntry = "folv_svg_renderer";
using SvgRendererEntry = const SvgRendererApi* (*)(std::span<const unsigned char> font, std::string_view family);

// The module at `file` loaded and its interface; why it cannot be otherwise.
std::expected<const SvgRendererApi*, std::string> load_svg_renderer(const std::filesystem::path& file);

// The module beside the program, loaded on the first call; why it cannot be loaded
// otherwise, every call.
std::expected<const SvgRendererApi*, std::string> svg_renderer();

}  // namespace folv::sheet
