// SVG drawings read, parsed and checked so that they can be reproduced from the file
// alone with the built-in font.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folv/sheet/svg/svg_error.hpp"

namespace folv::sheet {

// A drawing parsed by the SVG renderer's process.
struct SvgHandle;
struct SvgHandleDeleter {
  void operator()(SvgHandle* handle) const;
};

struct LoadedSvg {
  std::filesystem::path path;  // the path messages name
  std::unique_ptr<SvgHandle, SvgHandleDeleter> handle;  // the parsed drawing
  double width_px = 0;                                    // CSS pixels, 96 per inch
  double height_px = 0;
  double size_pt[2] = {0, 0};
  // The first gradient spread method other than pad that the drawing uses, if any.
  std::string unsupported_spread;
  // The features the drawing uses that the platform's renderer draws otherwise than SVG
  // defines, by name.
  std::vector<std::string> drawn_otherwise;
  // Whether the drawing has text elements (whose scale stretched_text_of looks at).
  bool has_text = false;
};

// Reads the file (plain or gzip), parses it, checks its size, its external images and
// the font families its text asks for. `origin` is the path the user's SVG was added
// from when `file` is a copy of it: relative image references then resolve against
// the origin's folder, and messages name the origin.
std::expected<LoadedSvg, SvgError> load_svg(const std::filesystem::path& file,
                                            const std::optional<std::filesystem::path>& origin = std::nullopt);

// One CSS font-family value: the first family that is not generic must be the built-in one.
std::expected<void, SvgError> check_font_families(const std::filesystem::path& path, std::string_view value);

// "reflect" or "repeat" when a gradient of the drawing spreads that way, else empty.
inline std::string_view find_unsupported_spread(const LoadedSvg& svg) { return svg.unsupported_spread; }

}  // namespace folv::sheet
