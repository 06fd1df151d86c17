/*
 * Builds source profiles from calibrated parameters, from the output profile or from a file in a
 * directory, and checks the values they give and the texts of their errors. The later tests run
 * colours through transforms made from such profiles. Profiles for DeviceCMYK depend on the output
 * space and share a cache, so the order of the calls in that test matters.
 */
#include "profiles/source_profiles.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "profiles/lab_transform.hpp"
#include "test_profiles.hpp"
#include "profiles/value_transform.hpp"

namespace folv::color {
namespace {

using core::RenderingIntent;

constexpr Xyz kD65 = {0.9505, 1.0, 1.089};
// The nine numbers are three XYZ columns, one after another for red, green and blue.
constexpr std::array<double, 9> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr std::array<double, 3> kLinear = {1, 1, 1};

TEST(SourceProfiles, BuiltInProfilesHaveNoBytes) {
  auto gray = default_gray_profile();
  ASSERT_TRUE(gray);
  EXPECT_EQ(gray->color_space(), ProfileColorSpace::Gray);
  // A profile built in memory has no file content, so its empty bytes tell it apart from one that
  // was opened.
  EXPECT_TRUE(gray->bytes().empty());
  auto rgb =
      calrgb_profile(kD65, {2.2, 2.2, 2.2}, {0.4124, 0.2126, 0.0193, 0.3576, 0.7152, 0.1192, 0.1805, 0.0722, 0.9505});
  ASSERT_TRUE(rgb) << rgb.error().message();
  EXPECT_EQ(rgb->color_space(), ProfileColorSpace::Rgb);
  auto calgray = calgray_profile(kD65, 1.8);
  ASSERT_TRUE(calgray);
  EXPECT_EQ(calgray->color_space(), ProfileColorSpace::Gray);
  // CalGray with gamma 1 on the D50 white is linear in luminance: mid grey stays light.
  auto srgb = srgb_profile().value();
  auto linear = calgray_profile({0.9642, 1.0, 0.8249}, 1.0).value();
  auto to_rgb = new_value_transform(linear, srgb, false, RenderingIntent::Relative).value();
  // Linear 0.5 is about 0.735 in the sRGB curve. A transform that ignored the gamma of 1 and
  // passed the value on would stay at 0.5 and fail here.
  EXPECT_GT(transform_values(to_rgb, std::vector<float>{0.5F}).value()[0], 0.7F);
}

TEST(SourceProfiles, CalibratedParametersAreChecked) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::expected<IccProfile, ColorError> result;
    std::string message;
  };
  // The profiles are built while this array is initialised; the loop below only compares. Each
  // call breaks one rule and keeps the other arguments valid, so the message can name just that
  // one. In the last row the blue column is the final triple, whose middle number, Y, is 0.
  Case cases[] = {
      {calrgb_profile(kD65, {1, 0, 1}, kIdentity), "lcms2: CalRGB gamma 0 must be finite and positive"},
      {calgray_profile(kD65, nan), "lcms2: CalGray gamma NaN must be finite and positive"},
      {calgray_profile({0, 0, 0}, 1), "lcms2: CalGray /WhitePoint [0.0, 0.0, 0.0] has no luminance"},
      {calgray_profile({0.9505, -1, 1.089}, 1),
       "lcms2: CalGray /WhitePoint [0.9505, -1.0, 1.089] needs finite non-negative XYZ"},
      {calrgb_profile({1, nan, 1}, kLinear, kIdentity),
       "lcms2: CalRGB /WhitePoint [1.0, NaN, 1.0] needs finite non-negative XYZ"},
      {calrgb_profile(kD65, kLinear, {1, 0, 0, 0, 1, 0, 0, 0, 0}),
       "lcms2: CalRGB /Matrix blue column [0.0, 0.0, 0.0] has no luminance"},
  };
  for (Case& c : cases) {
    ASSERT_FALSE(c.result);
    EXPECT_EQ(c.result.error().message(), c.message);
  }
}

TEST(SourceProfiles, DeviceCmykFollowsTheOutput) {
  pdf::testing::TempDir dir;
  ProfileCache cache;
  auto cmyk = std::make_shared<const IccProfile>(open_icc_profile(testing::cmyk_bytes()).value());
  auto same = cmyk_source_profile(cmyk, dir.path(), cache);
  ASSERT_TRUE(same);
  // Pointer equality shows that the output profile itself is handed back. The directory is still
  // empty at this point, so this path does not need the file.
  EXPECT_EQ(same->get(), cmyk.get());
  // With a CMYK output the colours pass unchanged.
  auto identity = new_value_transform(**same, *cmyk, false, RenderingIntent::Relative).value();
  EXPECT_EQ(transform_values(identity, std::vector<float>{0.1F, 0.2F, 0.3F, 0.4F}).value(),
            (std::vector<float>{0.1F, 0.2F, 0.3F, 0.4F}));

  auto rgb = std::make_shared<const IccProfile>(open_icc_profile(testing::srgb_bytes()).value());
  // This call has to come before the file is written. The same cache is used again below, where
  // the lookup succeeds, so a failed read is not remembered.
  auto missing = cmyk_source_profile(rgb, dir.path(), cache);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ColorError::Kind::ReadProfile);
  EXPECT_EQ(missing.error().message(),
            fmt::format("cannot read ICC profile {}: No such file or directory", (dir / "GenericCMYK.icc").string()));

  pdf::testing::write_bytes(dir / "GenericCMYK.icc", testing::cmyk_bytes());
  auto generic = cmyk_source_profile(rgb, dir.path(), cache);
  ASSERT_TRUE(generic);
  EXPECT_EQ((*generic)->color_space(), ProfileColorSpace::Cmyk);
  // Only the profile read from the file is counted; neither the CMYK output nor the failed read
  // left an entry.
  EXPECT_EQ(cache.size(), 1u);

  auto lab = std::make_shared<const IccProfile>(open_icc_profile(testing::lab_bytes()).value());
  // The generic file exists by now, so the refusal comes from the output space and not from the
  // lookup.
  EXPECT_EQ(cmyk_source_profile(lab, dir.path(), cache).error().message(), "output colour space Lab is not supported");
}

TEST(LabTransform, ChecksRangeAndValues) {
  const IccProfile cmyk = open_icc_profile(testing::cmyk_bytes()).value();
  auto standard = lab_transform({-100, 100, -100, 100}, cmyk, false, RenderingIntent::Relative);
  ASSERT_TRUE(standard) << standard.error().message();
  auto mid = lab_to_device(*standard, 50, 0, 0);
  ASSERT_TRUE(mid);
  EXPECT_EQ(mid->size(), 4u);
  // The wider range lets a = 150 pass the /Range check, so the encoding limit can be reached as an
  // error of its own.
  auto wide = lab_transform({-200, 200, -200, 200}, cmyk, false, RenderingIntent::Relative).value();

  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    // A reference, so both transforms must outlive the table.
    const LabTransform& transform;
    double l, a, b;
    std::string message;
  };
  const Case cases[] = {
      {*standard, 101, 0, 0, "lcms2: Lab L 101 is outside 0..=100"},
      {*standard, 50, 120, 0, "lcms2: Lab a 120 b 0 is outside /Range [-100.0, 100.0, -100.0, 100.0]"},
      {wide, 50, 150, 0, "lcms2: Lab a 150 b 0 cannot be encoded (lcms handles -128..=127.99)"},
      {*standard, nan, 0, 0, "lcms2: Lab [NaN, 0.0, 0.0] is not finite"},
  };
  for (const Case& c : cases) {
    auto result = lab_to_device(c.transform, c.l, c.a, c.b);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.message);
  }
  // Equal bounds are refused too: the first pair is 0 and 0, and the minimum must be strictly
  // smaller.
  EXPECT_EQ(lab_transform({0, 0, -100, 100}, cmyk, false, RenderingIntent::Relative).error().message(),
            "lcms2: Lab /Range [0.0, 0.0, -100.0, 100.0] needs finite values with min < max");
  EXPECT_EQ(lab_transform({-100, nan, -100, 100}, cmyk, false, RenderingIntent::Relative).error().message(),
            "lcms2: Lab /Range [-100.0, NaN, -100.0, 100.0] needs finite values with min < max");
  const IccProfile lab = open_icc_profile(testing::lab_bytes()).value();
  EXPECT_EQ(lab_transform({-100, 100, -100, 100}, lab, false, RenderingIntent::Relative).error().message(),
            "destination colour space Lab is not supported");
}

}  // namespace
}  // namespace folv::color
