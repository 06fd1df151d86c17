// An 8-bit RGBA raster: rows from the top, 4 bytes per pixel (R, G, B, A, straight
// alpha), no padding between rows. Handed around by move.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace folv::render {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;

  // The four bytes of pixel (x, y).
  const std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const {
    return pixels.data() + (std::size_t{y} * width + x) * 4;
  }
};

}  // namespace folv::render
