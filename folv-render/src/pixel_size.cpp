/*
 * Turns a page's size in points and a resolution into whole bitmap sides, or into an error. Sides
 * stay doubles until the limits are checked on 64-bit counts, and only then become signed 32-bit
 * values. At 144 dpi a 595.28 pt side is 1190.56 pixels and ends as 1190.
 */
#include "pixel_size.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace folv::render {
namespace {

// A side in pixels, never negative or NaN.
double side(float points, double scale) {
  double pixels = double{points} * scale;
  return std::isnan(pixels) || pixels < 0 ? 0.0 : pixels;
}

// Truncated towards zero, saturating.
std::uint64_t count(double pixels) {
  // Converting a double of 2^64 or more to uint64_t is undefined, hence the comparison first.
  constexpr double kTwoTo64 = 18446744073709551616.0;
  return pixels >= kTwoTo64 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(pixels);
}

// Saturates because a huge side still gets here when the other side counts as zero.
std::int32_t bitmap_side(double pixels) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  return pixels >= kMax ? kMax : static_cast<std::int32_t>(pixels);
}

// Saturates so that 2^32 is not reported as 0.
std::uint32_t reported(std::uint64_t count) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  return count > kMax ? kMax : static_cast<std::uint32_t>(count);
}

}  // namespace

std::expected<PixelSize, RenderError> pixel_size(float width_pt, float height_pt, std::uint32_t dpi,
                                                 std::uint32_t page) {
  double scale = dpi / 72.0;
  double width = side(width_pt, scale);
  double height = side(height_pt, scale);

  std::uint64_t width_count = count(width);
  std::uint64_t height_count = count(height);
  std::uint64_t pixels = 0;
  bool overflow = __builtin_mul_overflow(width_count, height_count, &pixels);
  // Resolution 0 makes both sides zero and passes the pixel limit, so it needs its own test to end
  // as RenderSize.
  if (dpi < 1 || dpi > kMaxDpi || overflow || pixels > kMaxPixels) {
    return std::unexpected(RenderError::render_size(reported(width_count), reported(height_count)));
  }

  PixelSize size{bitmap_side(width), bitmap_side(height)};
  if (size.width < 1 || size.height < 1) {
    return std::unexpected(RenderError::other(
        fmt::format("computed dimensions are non-positive (width={}, height={}) for page {} at {} DPI; "
                    "the page may be zero-size",
                    size.width, size.height, page, dpi)));
  }
  return size;
}

}  // namespace folv::render
