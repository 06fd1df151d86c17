// An opened ICC profile: its Little CMS handle, its class and the bytes it came from.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "folv/core/error.hpp"
#include "profiles/profile_color_space.hpp"

namespace folv::color {

// The endings of every message that reports a Little CMS failure.
inline constexpr std::string_view kLcmsNoObject =
    "Could not create the object.\nThe reason is not known, but it's usually caused by wrong input parameters.";
inline constexpr std::string_view kLcmsEmptyData = "Requested data is empty or does not exist.";

// Immutable once built; shared through SharedProfile by the cache, the colour mapper and the
// converters. The Little CMS profile is closed when the object goes.
class IccProfile {
 public:
  // Takes over a Little CMS profile handle (cmsHPROFILE). `bytes` is empty for a profile
  // built in memory.
  IccProfile(void* handle, ProfileColorSpace color_space, std::string bytes);

  void* handle() const { return handle_.get(); }
  ProfileColorSpace color_space() const { return color_space_; }
  const std::string& bytes() const { return bytes_; }

  // Both byte copies non-empty and equal: a profile built in memory is identical to nothing.
  bool identical_to(const IccProfile& other) const { return !bytes_.empty() && bytes_ == other.bytes_; }

 private:
  struct Close {
    void operator()(void* handle) const;
  };
  std::unique_ptr<void, Close> handle_;
  ProfileColorSpace color_space_;
  std::string bytes_;
};

using SharedProfile = std::shared_ptr<const IccProfile>;

// Opens a copy of `bytes`; fails with "lcms2: failed to open ICC profile: {}" and the Little
// CMS failure text.
std::expected<IccProfile, core::CoreError> open_icc_profile(std::string_view bytes);

// The class of an opened Little CMS profile's data colour space.
ProfileColorSpace classify_profile(void* handle);

}  // namespace folv::color
