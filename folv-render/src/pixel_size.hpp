// The bitmap size of a page render and its limits.
#pragma once

#include <cstdint>
#include <expected>

#include "folv/render/render_error.hpp"

namespace folv::render {

inline constexpr std::uint32_t kMaxDpi = 1200;
inline constexpr std::uint64_t kMaxPixels = 268'435'456;  // 16384 x 16384

struct PixelSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The pixel size of a page of width_pt x height_pt points at `dpi`: each side
// truncated towards zero. RenderSize when the resolution is outside 1..=kMaxDpi or
// the pixel count exceeds kMaxPixels; Other when a side is below one pixel (`page`
// only names the page in that message).
std::expected<PixelSize, RenderError> pixel_size(float width_pt, float height_pt, std::uint32_t dpi,
                                                 std::uint32_t page);

}  // namespace folv::render
