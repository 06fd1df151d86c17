#include "profiles/profile.hpp"

#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "profiles/profile_cache.hpp"
#include "profiles/source_profiles.hpp"
#include "test_profiles.hpp"

namespace folv::color {
namespace {

TEST(Profile, OpensAndClassifiesByTheHeader) {
  struct Case {
    std::string bytes;
    ProfileColorSpace expected;
  };
  const Case cases[] = {
      {testing::srgb_bytes(), ProfileColorSpace::Rgb},
      {testing::cmyk_bytes(), ProfileColorSpace::Cmyk},
      {testing::gray_bytes(), ProfileColorSpace::Gray},
      {testing::lab_bytes(), ProfileColorSpace::Lab},
      {testing::with_color_space(testing::srgb_bytes(), "HSV "), ProfileColorSpace::Other},
  };
  for (const Case& c : cases) {
    auto profile = open_icc_profile(c.bytes);
    ASSERT_TRUE(profile) << profile.error().message();
    EXPECT_EQ(profile->color_space(), c.expected) << profile_color_space_name(c.expected);
    EXPECT_EQ(profile->bytes(), c.bytes);
  }
}

TEST(Profile, FailuresCarryTheLittleCmsText) {
  auto empty = open_icc_profile("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "lcms2: failed to open ICC profile: Requested data is empty or does not exist.");
  auto garbage = open_icc_profile("not a profile");
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().message(),
            "lcms2: failed to open ICC profile: Could not create the object.\nThe reason is not known, but it's "
            "usually caused by wrong input parameters.");
}

TEST(Profile, IdentityNeedsEqualNonEmptyBytes) {
  const std::string bytes = testing::srgb_bytes();
  auto a = open_icc_profile(bytes);
  auto b = open_icc_profile(bytes);
  auto built = srgb_profile();
  EXPECT_TRUE(a->identical_to(*b));
  EXPECT_FALSE(built->identical_to(*built));
  EXPECT_FALSE(a->identical_to(*built));
}

TEST(ProfileCache, EqualBytesOpenOnce) {
  core::testing::LogCapture log({"folv_color::profile"});
  ProfileCache cache;
  const std::string bytes = testing::cmyk_bytes();
  auto first = cached_icc_profile(cache, bytes);
  ASSERT_TRUE(first);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], fmt::format("opened ICC profile from bytes kind=Cmyk bytes={}", bytes.size()));
  log.clear();
  auto second = cached_icc_profile(cache, std::string(bytes));
  ASSERT_TRUE(second);
  EXPECT_EQ(first->get(), second->get());
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(cache.size(), 1u);
}

TEST(ProfileCache, AFailedProfileIsNotStoredAndShowsThePrefixTwice) {
  ProfileCache cache;
  auto failed = cached_icc_profile(cache, "");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ColorError::Kind::Lcms);
  EXPECT_EQ(failed.error().message(),
            "lcms2: lcms2: failed to open ICC profile: Requested data is empty or does not exist.");
  EXPECT_TRUE(cache.empty());
}

}  // namespace
}  // namespace folv::color
