/*
 * Checks how a page size in points and a resolution become whole pixels, and which inputs are
 * refused. The tables separate three outcomes: an accepted size, a RenderSize error carrying the
 * computed counts, and an Other error for a side that comes to less than one pixel.
 */
#include "pixel_size.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace folv::render {
namespace {

// The fractions matter: they make cutting and rounding give different results, as 841.89 at 72 dpi
// is 841 when cut and 842 when rounded.
constexpr float kA4Width = 595.28f;
constexpr float kA4Height = 841.89f;

TEST(PixelSize, SidesAreTruncatedWithinTheLimits) {
  struct Case {
    float width_pt, height_pt;
    std::uint32_t dpi;
    std::int32_t width, height;
  };
  // Each side is points x dpi / 72, so 841.89 at 1200 dpi is 14031.5 and gives 14031. The square
  // case has 16384 x 16384 = 268435456 px, which is still accepted.
  const Case cases[] = {
      {kA4Width, kA4Height, 72, 595, 841},      {kA4Width, kA4Height, 144, 1190, 1683},
      {kA4Width, kA4Height, 1200, 9921, 14031}, {kA4Width, kA4Height, 1, 8, 11},
      {16384, 16384, 72, 16384, 16384},  // exactly the pixel limit
  };
  for (const Case& c : cases) {
    auto size = pixel_size(c.width_pt, c.height_pt, c.dpi, 1);
    ASSERT_TRUE(size) << c.dpi << ": " << size.error().message();
    EXPECT_EQ(size->width, c.width) << c.dpi;
    EXPECT_EQ(size->height, c.height) << c.dpi;
  }
}

TEST(PixelSize, OutOfRangeResolutionsAndSizesReportTheCounts) {
  constexpr float kHuge = 1e30f;
  struct Case {
    float width_pt, height_pt;
    std::uint32_t dpi;
    std::uint32_t width, height;
  };
  // A resolution of 0 is reported as a range error although both sides are 0, so it is checked
  // before the sides. One more row than the limit allows, 16384 x 16385, is refused. Sides too
  // large for 32 bits, infinity included, are held at 4294967295.
  const Case cases[] = {
      {kA4Width, kA4Height, 0, 0, 0},
      {kA4Width, kA4Height, 1201, 9929, 14043},
      {16384, 16385, 72, 16384, 16385},
      {kHuge, kHuge, 72, 4294967295u, 4294967295u},  // the product overflows 64 bits
      {std::numeric_limits<float>::infinity(), 1, 72, 4294967295u, 1},
  };
  for (const Case& c : cases) {
    auto size = pixel_size(c.width_pt, c.height_pt, c.dpi, 1);
    ASSERT_FALSE(size) << c.dpi;
    EXPECT_EQ(size.error().kind(), RenderError::Kind::RenderSize);
    EXPECT_EQ(size.error().width(), c.width);
    EXPECT_EQ(size.error().height(), c.height);
  }
  EXPECT_EQ(pixel_size(kA4Width, kA4Height, 0, 1).error().message(),
            "render size 0x0 px is outside the supported range (dpi 1..=1200, at most 268435456 px)");
}

TEST(PixelSize, SidesBelowOnePixelAreRefused) {
  struct Case {
    float width_pt, height_pt;
    const char* text;
  };
  // Negative and NaN sides are reported as 0, while the other side keeps its real count.
  const Case cases[] = {
      {0.5f, 0.5f, "width=0, height=0"},
      {-10, 100, "width=0, height=100"},
      {std::nanf(""), 100, "width=0, height=100"},
  };
  for (const Case& c : cases) {
    // Page 3 appears in the expected message, which shows that the page number given is the one
    // reported.
    auto size = pixel_size(c.width_pt, c.height_pt, 72, 3);
    ASSERT_FALSE(size) << c.text;
    EXPECT_EQ(size.error().kind(), RenderError::Kind::Other);
    EXPECT_EQ(size.error().message(), std::string("computed dimensions are non-positive (") + c.text +
                                          ") for page 3 at 72 DPI; the page may be zero-size");
  }
}

}  // namespace
}  // namespace folv::render
