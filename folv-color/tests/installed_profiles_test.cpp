// The output profiles scripts/setup builds are real CMYK and RGB profiles that map colours sensibly.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "profiles/profile.hpp"
#include "profiles/source_profiles.hpp"
#include "test_bin_dir.hpp"
#include "profiles/value_transform.hpp"

namespace folv::color {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the profile's bytes exact. A path that cannot be opened is not reported here,
// so the tests assert that the file exists before they read it.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

fs::path installed(const std::string& name) { return folv::test::bin_dir() / "resources" / "icc" / name; }

// Converts one sRGB colour with relative intent. The result has a value for each channel of the
// output profile, in the order the tests index them: C, M, Y, K or R, G, B.
std::vector<float> from_srgb(const IccProfile& output, std::vector<float> rgb) {
  auto source = srgb_profile();
  EXPECT_TRUE(source.has_value());
  auto transform = new_value_transform(*source, output, true, core::RenderingIntent::Relative);
  EXPECT_TRUE(transform.has_value()) << transform.error().message();
  auto values = transform_values(*transform, rgb);
  EXPECT_TRUE(values.has_value());
  return *values;
}

// The bounds describe how a separation behaves instead of exact values, so the same checks hold
// for both profiles. A failed ASSERT ends the whole test, and the trace names the profile it
// stopped at.
TEST(InstalledProfiles, BuiltCmykProfilesSeparateColoursAsPressProfilesDo) {
  for (const char* name : {"CoatedFOGRA39.icc", "GRACoL2006_Coated1v2.icc"}) {
    SCOPED_TRACE(name);
    const fs::path path = installed(name);
    ASSERT_TRUE(fs::exists(path)) << path << " is missing: scripts/setup builds it";
    auto profile = open_icc_profile(read_all(path));
    ASSERT_TRUE(profile.has_value()) << profile.error().message();
    EXPECT_EQ(profile->color_space(), ProfileColorSpace::Cmyk);

    const auto white = from_srgb(*profile, {1, 1, 1});
    ASSERT_EQ(white.size(), 4u);
    // Relative intent maps the source white to the paper, so white should need almost no ink.
    for (float ink : white) EXPECT_LT(ink, 0.02f);

    const auto red = from_srgb(*profile, {1, 0, 0});  // magenta and yellow, little cyan
    EXPECT_GT(red[1], 0.7f);
    EXPECT_GT(red[2], 0.7f);
    EXPECT_LT(red[0], 0.1f);

    const auto black = from_srgb(*profile, {0, 0, 0});  // rich black within a press ink limit
    EXPECT_GT(black[3], 0.7f);
    EXPECT_LT(black[0] + black[1] + black[2] + black[3], 4.0f);
  }
}

// Green must stay dominant without the other channels having to reach zero, as the two RGB spaces
// need not share primaries.
TEST(InstalledProfiles, GenericRgbKeepsPrimariesApart) {
  const fs::path path = installed("GenericRGB.icc");
  ASSERT_TRUE(fs::exists(path)) << path << " is missing: scripts/setup builds it";
  auto profile = open_icc_profile(read_all(path));
  ASSERT_TRUE(profile.has_value()) << profile.error().message();
  EXPECT_EQ(profile->color_space(), ProfileColorSpace::Rgb);
  const auto green = from_srgb(*profile, {0, 1, 0});
  EXPECT_GT(green[1], 0.9f);
  EXPECT_LT(green[0], 0.5f);
  EXPECT_LT(green[2], 0.5f);
  // A neutral source must stay neutral: equal inputs give three nearly equal channels, whatever
  // their level.
  const auto grey = from_srgb(*profile, {0.5f, 0.5f, 0.5f});
  EXPECT_NEAR(grey[0], grey[1], 0.02f);
  EXPECT_NEAR(grey[1], grey[2], 0.02f);
}

}  // namespace
}  // namespace folv::color
