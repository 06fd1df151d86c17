/*
 * Tests colour conversion of single values and of 8-bit pixel buffers, using profiles built in
 * memory. Value transforms are compared with the transicc command-line tool, which gets the same
 * profiles as files and must therefore be available to run. Further tests cover the identity
 * shortcut for equal profiles, the exact messages for refused input, and the log lines of the
 * pixel path, whose output is checked against the value path.
 */
#include "profiles/color_transform.hpp"
#include "profiles/value_transform.hpp"

#include <cmath>
#include <limits>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "log_capture.hpp"
#include "profiles/source_profiles.hpp"
#include "test_profiles.hpp"

namespace folv::color {
namespace {

using core::RenderingIntent;
using pdf::testing::quote;
using pdf::testing::run_tool;
using pdf::testing::TempDir;

IccProfile opened(const std::string& bytes) { return std::move(open_icc_profile(bytes).value()); }

// Little CMS's own calculator with a 16-bit transform: one line of 16-bit output samples per
// input sample. It reads RGB input as 0..255 and CMYK as percent, so the samples are written in
// those scales, close enough to give back the same 16-bit values.
std::vector<std::vector<long>> transicc(const std::filesystem::path& in, const std::filesystem::path& out, int intent,
                                        bool bpc, const std::vector<std::vector<long>>& samples) {
  std::string lines;
  for (const auto& sample : samples) {
    // The component count alone picks the scale: four means CMYK, anything else is read as RGB.
    // For 0.2 the sample is 13107, written as 51.000000 for RGB (13107 / 257) and as 20.000000 for
    // CMYK (13107 / 655.35).
    const double scale = sample.size() == 4 ? 655.35 : 257.0;
    for (long v : sample) lines += fmt::format("{:.6f} ", v / scale);
    lines += "\n";
  }
  TempDir dir;
  pdf::testing::write_bytes(dir / "in.txt", lines);
  // -n asks for terse output, -e for encoded numbers and -w for 16 bits, so that the reply is bare
  // integers that the loop below can read.
  auto result = run_tool(fmt::format("transicc -n -ew -t{} {} -i{} -o{} < {}", intent, bpc ? "-b" : "", in.string(),
                                     out.string(), quote(dir / "in.txt")));
  EXPECT_EQ(result.status, 0) << result.output;
  std::vector<std::vector<long>> rows;
  std::istringstream text(result.output);
  for (std::string line; std::getline(text, line);) {
    std::istringstream numbers(line);
    std::vector<long> row;
    // Reading stops at the first token that is not an integer. Lines without a leading number are
    // dropped, so that blank ones do not shift the rows against the samples.
    for (long v; numbers >> v;) row.push_back(v);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

// The largest difference, in 16-bit steps, between our values and the calculator's samples.
double largest_difference(const std::vector<std::vector<float>>& ours, const std::vector<std::vector<long>>& theirs) {
  double largest = 0;
  // A count mismatch fails the test here, while the std::min bounds keep the loops inside both
  // vectors. The check also matters because empty input would otherwise return 0, a perfect match.
  EXPECT_EQ(ours.size(), theirs.size());
  for (std::size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i) {
    EXPECT_EQ(ours[i].size(), theirs[i].size());
    for (std::size_t k = 0; k < std::min(ours[i].size(), theirs[i].size()); ++k) {
      largest = std::max(largest, std::abs(ours[i][k] * 65535.0 - static_cast<double>(theirs[i][k])));
    }
  }
  return largest;
}

// Each of our intent and bpc settings agrees with the calculator run with the same Little CMS
// intent and flag, and with no other: the mapping of intents and of bpc is checked
// independently. The calculator works in floating point and without the white fix-up of
// optimised 16-bit transforms, hence the tolerance.
TEST(ValueTransform, AgreesWithLittleCmsCalculatorForEveryIntentAndBpc) {
  TempDir dir;
  const std::string rgb = testing::srgb_bytes();
  const std::string cmyk = testing::cmyk_bytes();
  pdf::testing::write_bytes(dir / "rgb.icc", rgb);
  pdf::testing::write_bytes(dir / "cmyk.icc", cmyk);
  const IccProfile rgb_profile = opened(rgb);
  const IccProfile cmyk_profile = opened(cmyk);
  // The profiles are held by reference, so they must outlive the array; the files are the same
  // bytes for the calculator to open.
  struct Direction {
    const IccProfile& from;
    const IccProfile& to;
    std::filesystem::path from_file, to_file;
    std::vector<std::vector<float>> values;
  };
  const Direction directions[] = {
      {rgb_profile,
       cmyk_profile,
       dir / "rgb.icc",
       dir / "cmyk.icc",
       {{0.3F, 0.3F, 0.3F}, {0.2F, 0.5F, 0.8F}, {0.9F, 0.1F, 0.3F}, {0.25F, 0.3F, 0.35F}, {0.6F, 0.6F, 0.5F}}},
      {cmyk_profile,
       rgb_profile,
       dir / "cmyk.icc",
       dir / "rgb.icc",
       {{0.6F, 0.6F, 0.6F, 0.6F}, {0.1F, 0.6F, 0.3F, 0.2F}, {0.7F, 0.2F, 0.1F, 0.5F}, {0.2F, 0.2F, 0.2F, 0}}},
  };
  struct Setting {
    RenderingIntent intent;
    bool bpc;
  };
  // A setting's position in this vector also indexes `expected`, so the order must not change
  // between the two loops below.
  std::vector<Setting> settings;
  for (RenderingIntent intent : {RenderingIntent::Relative, RenderingIntent::Perceptual, RenderingIntent::Saturation,
                                 RenderingIntent::Absolute}) {
    settings.push_back({intent, false});
    settings.push_back({intent, true});
  }
  // Little CMS applies black-point compensation of its own for the perceptual and saturation
  // intents of version 4 profiles and never for the absolute one: bpc shows only with Relative.
  const auto distinguishable = [](const Setting& a, const Setting& b) {
    // Relative with and without bpc must differ, but Absolute with and without bpc is not
    // compared, as both settings may give the same result.
    return a.intent != b.intent || a.intent == RenderingIntent::Relative;
  };
  constexpr double kTolerance = 655;  // 16-bit steps, 1 %; other settings differ by 4 % and more
  for (const Direction& d : directions) {
    std::vector<std::vector<long>> samples;
    for (const auto& value : d.values) {
      std::vector<long> sample;
      for (float v : value) sample.push_back(std::lround(v * 65535.0F));
      samples.push_back(sample);
    }
    std::vector<std::vector<std::vector<long>>> expected;
    // The calculator runs once per setting, 8 times for each direction, before the 64 comparisons
    // that reuse its rows.
    for (const Setting& s : settings) {
      expected.push_back(transicc(d.from_file, d.to_file, static_cast<int>(lcms_intent(s.intent)), s.bpc, samples));
    }
    for (std::size_t ours = 0; ours < settings.size(); ++ours) {
      auto transform = new_value_transform(d.from, d.to, settings[ours].bpc, settings[ours].intent);
      ASSERT_TRUE(transform) << transform.error().message();
      std::vector<std::vector<float>> got;
      for (const auto& value : d.values) got.push_back(transform_values(*transform, value).value());
      for (std::size_t theirs = 0; theirs < settings.size(); ++theirs) {
        // This is the worst component over all samples. A matching setting therefore needs every
        // component within the tolerance, while a different one needs just one component outside
        // it.
        const double difference = largest_difference(got, expected[theirs]);
        if (theirs == ours) {
          EXPECT_LE(difference, kTolerance) << "setting " << ours;
        } else if (distinguishable(settings[ours], settings[theirs])) {
          EXPECT_GT(difference, kTolerance) << "setting " << ours << " looks like " << theirs;
        }
      }
    }
  }
}

TEST(ValueTransform, EqualBytesAreAnIdentityWithoutQuantising) {
  const std::string bytes = testing::srgb_bytes();
  // The two profiles are opened separately, so the shortcut has to rest on equal content and not
  // on a shared object.
  auto transform = new_value_transform(opened(bytes), opened(bytes), false, RenderingIntent::Relative);
  ASSERT_TRUE(transform);
  EXPECT_FALSE(transform->transform);
  // A pass through 16 bits would turn 0.123456 into 8091 / 65535, about 0.1234607, and the exact
  // comparison would fail.
  const std::vector<float> value = {0.123456F, 0, 1};
  EXPECT_EQ(transform_values(*transform, value).value(), value);
  // The built-in sRGB profile has no bytes: a real transform, even to the same profile's file.
  auto real = new_value_transform(srgb_profile().value(), opened(bytes), false, RenderingIntent::Relative);
  ASSERT_TRUE(real);
  EXPECT_TRUE(real->transform);
}

TEST(ValueTransform, RefusesBadComponentsAndClasses) {
  const IccProfile cmyk = opened(testing::cmyk_bytes());
  const IccProfile rgb = opened(testing::srgb_bytes());
  auto transform = new_value_transform(cmyk, rgb, false, RenderingIntent::Relative).value();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<float> components;
    std::string message;
  };
  // Components count from 0. 1.0000001F is the next float above 1, so the upper bound has no
  // slack. In the last case both components 0 and 1 are bad, and the message must name the first.
  const Case cases[] = {
      {{0, 0, 0}, "expected 4 colour components, got 3"},
      {{0, 0, 1.0000001F, 0}, "colour component 2 = 1.0000001 is outside 0..=1"},
      {{0, 0, 0, nan}, "colour component 3 is not finite"},
      {{-0.25F, nan, 0, 0}, "colour component 0 = -0.25 is outside 0..=1"},
  };
  for (const Case& c : cases) {
    auto result = transform_values(transform, c.components);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.message);
  }
  const IccProfile lab = opened(testing::lab_bytes());
  // Only the header signature changes, the tables remain those of sRGB; this colour space is
  // reported as Other.
  const IccProfile hsv = opened(testing::with_color_space(testing::srgb_bytes(), "HSV "));
  // Each refused profile is paired with a supported one, so the message shows which side was
  // rejected. The value and pixel constructors word their errors differently.
  EXPECT_EQ(new_value_transform(lab, rgb, false, RenderingIntent::Relative).error().message(),
            "source colour space Lab is not supported");
  EXPECT_EQ(new_value_transform(rgb, hsv, false, RenderingIntent::Relative).error().message(),
            "destination colour space Other is not supported");
  EXPECT_EQ(new_pixel_transform(lab, rgb, false, RenderingIntent::Relative).error().message(),
            "ColorTransform: unsupported source colour space Lab");
  EXPECT_EQ(new_pixel_transform(rgb, hsv, false, RenderingIntent::Relative).error().message(),
            "ColorTransform: unsupported destination colour space Other");
}

TEST(PixelTransform, ConvertsWholeBuffersAndLogs) {
  // The capture has to exist before the transform is built, since building it logs the first
  // expected line.
  core::testing::LogCapture log({"folv_color::transform"});
  const IccProfile rgb = opened(testing::srgb_bytes());
  const IccProfile cmyk = opened(testing::cmyk_bytes());
  auto transform = new_pixel_transform(rgb, cmyk, true, RenderingIntent::Perceptual);
  ASSERT_TRUE(transform) << transform.error().message();
  // Calling back() on an empty list is undefined, so this check must stop the test.
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().back(), "built colour transform src=Rgb dst=Cmyk intent=Perceptual bpc=true");

  auto values = new_value_transform(rgb, cmyk, true, RenderingIntent::Perceptual).value();
  // Two RGB pixels: 0x33, 0x80 and 0xCC are 51, 128 and 204, that is 0.2, 128 / 255 and 0.8 as
  // used for `first` below; the second pixel is white.
  const std::string pixels = {'\x33', '\x80', '\xCC', '\xFF', '\xFF', '\xFF'};
  auto out = transform_pixels(*transform, pixels);
  ASSERT_TRUE(out);
  // Two pixels of four CMYK bytes each.
  ASSERT_EQ(out->size(), 8u);
  const auto first = transform_values(values, std::vector<float>{0.2F, 128 / 255.0F, 0.8F}).value();
  // The cast to an unsigned byte is needed where char is signed, or values above 127 would turn
  // negative. The tolerance is 2 steps of 255.
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(static_cast<std::uint8_t>((*out)[k]), first[k] * 255, 2) << k;
  EXPECT_EQ(log.lines().back(), "transformed pixel buffer n_pixels=2");

  EXPECT_EQ(transform_pixels(*transform, std::string(10, '\0')).error().message(),
            "pixel buffer length 10 is not a multiple of input channels 3");
  // Zero is a multiple of 3, so an empty buffer is valid and gives empty output.
  EXPECT_EQ(transform_pixels(*transform, "").value(), "");
}

}  // namespace
}  // namespace folv::color
