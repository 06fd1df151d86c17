/*
 * Limits the total ink of CMYK colours, given in percent with 400 for four full inks. Colours over
 * the limit are scaled down by one common factor, which keeps the proportions of the inks, and the
 * others stay unchanged. One function works on a single colour of floats, the other in place on a
 * buffer of bytes.
 */
#include "profiles/ink_limit.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace folv::color {
namespace {

TEST(InkLimit, ScalesOneValueToTheLimit) {
  struct Case {
    std::array<float, 4> cmyk;
    std::uint32_t limit;
    std::array<float, 4> expected;
  };
  // The last colour adds up to 200 %, so a limit of 100 halves each ink. An empty colour at limit
  // 0 must stay zero and not become 0 / 0.
  const Case cases[] = {
      {{1, 1, 1, 1}, 300, {0.75F, 0.75F, 0.75F, 0.75F}},
      {{1, 1, 1, 1}, 400, {1, 1, 1, 1}},
      {{0.5F, 0.5F, 0.5F, 0.5F}, 200, {0.5F, 0.5F, 0.5F, 0.5F}},  // exactly at the limit
      {{0.2F, 0.4F, 0.6F, 0}, 0, {0, 0, 0, 0}},
      {{0, 0, 0, 0}, 0, {0, 0, 0, 0}},
      {{1, 0.5F, 0.5F, 0}, 100, {0.5F, 0.25F, 0.25F, 0}},
  };
  for (const Case& c : cases) {
    auto limited = limit_ink(c.cmyk, c.limit);
    ASSERT_TRUE(limited) << limited.error().message();
    for (int i = 0; i < 4; ++i) EXPECT_NEAR((*limited)[i], c.expected[i], 1e-6) << c.limit << " " << i;
  }
}

TEST(InkLimit, RefusesBadLimitsAndComponents) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::array<float, 4> cmyk;
    std::uint32_t limit;
    std::string message;
  };
  // 1.0000001F is the next float above 1, so the range has no tolerance.
  const Case cases[] = {
      {{1, 1, 1, 1}, 401, "total ink limit 401 % is outside 0..=400"},
      {{0, nan, 0, 0}, 300, "colour component 1 is not finite"},
      {{0, 0, 1.0000001F, 0}, 300, "colour component 2 = 1.0000001 is outside 0..=1"},
      {{0, 0, 0, -0.5F}, 300, "colour component 3 = -0.5 is outside 0..=1"},
  };
  for (const Case& c : cases) {
    auto limited = limit_ink(c.cmyk, c.limit);
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error().message(), c.message);
  }
}

TEST(InkLimitBuffer, ScalesPixelsOverTheLimitInIntegers) {
  // The second pixel adds up to 200, and 200 × 100 = 20000 is far below 300 × 255 = 76500, so it
  // stays.
  std::string pixels = {'\xFF', '\xFF', '\xFF', '\xFF', 100, 50, 50, 0, '\xFF', '\xFF', '\xFF', 0};
  ASSERT_TRUE(limit_ink_buffer(pixels, 300));
  // 255 × 76500 ÷ 102000 = 191.25; 765 × 100 = 76500 is at the limit and stays.
  EXPECT_EQ(pixels, std::string({'\xBF', '\xBF', '\xBF', '\xBF', 100, 50, 50, 0, '\xFF', '\xFF', '\xFF', 0}));
}

TEST(InkLimitBuffer, RefusesAndLeavesTheBufferAlone) {
  std::string pixels(8, '\xFF');
  auto over = limit_ink_buffer(pixels, 401);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), ColorError(ColorError::InkLimitOutOfRange{401}));
  // The first four bytes form a whole pixel over the limit. They stay FF only because the length
  // is checked before anything is scaled.
  std::string six(6, '\xFF');
  auto odd = limit_ink_buffer(six, 300);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().message(), "CMYK buffer length 6 is not a multiple of 4");
  EXPECT_EQ(pixels, std::string(8, '\xFF'));
  EXPECT_EQ(six, std::string(6, '\xFF'));
}

}  // namespace
}  // namespace folv::color
