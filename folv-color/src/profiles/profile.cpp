/*
 * Opens ICC data through Little CMS and reduces its colour space signature to the five classes the
 * rest of the code switches on. Opening checks the bytes, obtains a handle, classifies it, then
 * hands both the handle and a copy of the bytes to an IccProfile, which closes the handle when it
 * is destroyed.
 */
#include "profiles/profile.hpp"

#include <lcms2.h>

#include <fmt/format.h>

#include <limits>
#include <utility>

#include "log_targets.hpp"

namespace folv::color {

std::string_view profile_color_space_name(ProfileColorSpace space) {
  switch (space) {
    case ProfileColorSpace::Rgb: return "Rgb";
    case ProfileColorSpace::Cmyk: return "Cmyk";
    case ProfileColorSpace::Gray: return "Gray";
    case ProfileColorSpace::Lab: return "Lab";
    case ProfileColorSpace::Other: return "Other";
  }
  std::unreachable();
}

std::optional<std::size_t> profile_channels(ProfileColorSpace space) {
  switch (space) {
    case ProfileColorSpace::Rgb: return 3;
    case ProfileColorSpace::Cmyk: return 4;
    case ProfileColorSpace::Gray: return 1;
    case ProfileColorSpace::Lab:
    case ProfileColorSpace::Other: return std::nullopt;
  }
  std::unreachable();
}

// unique_ptr calls this only for a non-null handle.
void IccProfile::Close::operator()(void* handle) const { cmsCloseProfile(handle); }

IccProfile::IccProfile(void* handle, ProfileColorSpace color_space, std::string bytes)
    : handle_(handle), color_space_(color_space), bytes_(std::move(bytes)) {}

ProfileColorSpace classify_profile(void* handle) {
  switch (cmsGetColorSpace(handle)) {
    case cmsSigRgbData: return ProfileColorSpace::Rgb;
    case cmsSigCmykData: return ProfileColorSpace::Cmyk;
    case cmsSigGrayData: return ProfileColorSpace::Gray;
    case cmsSigLabData: return ProfileColorSpace::Lab;
    // Any other signature still opens; it is refused later, when a transform asks for its formats.
    default: return ProfileColorSpace::Other;
  }
}

std::expected<IccProfile, core::CoreError> open_icc_profile(std::string_view bytes) {
  const auto failed = [](std::string_view reason) {
    return std::unexpected(
        core::CoreError::message_error(fmt::format("lcms2: failed to open ICC profile: {}", reason)));
  };
  if (bytes.empty()) return failed(kLcmsEmptyData);
  // Little CMS takes a 32-bit length. Without this check the cast below would wrap: 4294967306
  // bytes would be passed as 10.
  if (bytes.size() > std::numeric_limits<cmsUInt32Number>::max()) return failed(kLcmsNoObject);
  cmsHPROFILE handle = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  if (handle == nullptr) return failed(kLcmsNoObject);
  const ProfileColorSpace space = classify_profile(handle);
  profile_log()->debug("opened ICC profile from bytes kind={} bytes={}", profile_color_space_name(space), bytes.size());
  // The byte copy is what identical_to later compares.
  return IccProfile(handle, space, std::string(bytes));
}

}  // namespace folv::color
