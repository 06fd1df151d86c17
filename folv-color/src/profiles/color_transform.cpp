/*
 * Builds Little CMS transforms between two ICC profiles and runs packed pixel buffers through
 * them. Building looks up the pixel format of both colour spaces and stores the channel counts
 * beside the handle. Converting relies on those counts to check the input length, size the output
 * and step through both buffers, so they have to match the formats the handle was built with.
 */
#include "profiles/color_transform.hpp"

#include <fmt/format.h>

#include "profiles/lcms_formats.hpp"
#include "log_targets.hpp"

namespace folv::color {
namespace {

// Serves the log line only; any number other than the first three intents is reported as absolute.
std::string_view intent_name(std::uint32_t intent) {
  switch (intent) {
    case INTENT_PERCEPTUAL: return "Perceptual";
    case INTENT_RELATIVE_COLORIMETRIC: return "RelativeColorimetric";
    case INTENT_SATURATION: return "Saturation";
    default: return "AbsoluteColorimetric";
  }
}

std::unexpected<core::CoreError> transform_failure(std::string text) {
  return std::unexpected(core::CoreError::message_error(std::move(text)));
}

}  // namespace

std::expected<ColorTransform, core::CoreError> new_pixel_transform(const IccProfile& source,
                                                                   const IccProfile& destination, bool bpc,
                                                                   core::RenderingIntent intent) {
  const auto from = lcms_formats(source.color_space());
  if (!from) {
    return transform_failure(fmt::format("ColorTransform: unsupported source colour space {}",
                                         profile_color_space_name(source.color_space())));
  }
  const auto to = lcms_formats(destination.color_space());
  if (!to) {
    return transform_failure(fmt::format("ColorTransform: unsupported destination colour space {}",
                                         profile_color_space_name(destination.color_space())));
  }
  // The number is kept because both the transform and the log line need it.
  const std::uint32_t lcms = lcms_intent(intent);
  cmsHTRANSFORM handle = cmsCreateTransform(source.handle(), from->pixels, destination.handle(), to->pixels, lcms,
                                            bpc ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0);
  if (handle == nullptr) return transform_failure(fmt::format("lcms2: failed to build transform: {}", kLcmsNoObject));
  transform_log()->info("built colour transform src={} dst={} intent={} bpc={}",
                        profile_color_space_name(source.color_space()),
                        profile_color_space_name(destination.color_space()), intent_name(lcms), bpc);
  // The channel counts are dereferenced unchecked: a colour space that has formats must also have
  // a channel count.
  return ColorTransform{LcmsTransform(handle), *profile_channels(source.color_space()),
                        *profile_channels(destination.color_space())};
}

// Needs a non-zero input channel count. Going from RGB to CMYK, 300 bytes are 100 pixels and give
// 400 bytes, while 301 bytes are refused; an empty buffer gives an empty result.
std::expected<std::string, core::CoreError> transform_pixels(const ColorTransform& transform, std::string_view buffer) {
  if (buffer.size() % transform.in_channels != 0) {
    return transform_failure(fmt::format("pixel buffer length {} is not a multiple of input channels {}", buffer.size(),
                                         transform.in_channels));
  }
  const std::size_t pixels = buffer.size() / transform.in_channels;
  std::string out(pixels * transform.out_channels, '\0');
  // Little CMS counts pixels in 32 bits: larger buffers go through in pieces.
  constexpr std::size_t kMostPerCall = std::size_t{1} << 30;
  // Offsets are in pixels and scaled by each side's channel count. For 2^30 + 5 pixels the first
  // call takes 2^30 and the second the remaining 5.
  for (std::size_t done = 0; done < pixels;) {
    const std::size_t n = std::min(kMostPerCall, pixels - done);
    cmsDoTransform(transform.transform.get(), buffer.data() + done * transform.in_channels,
                   out.data() + done * transform.out_channels, static_cast<cmsUInt32Number>(n));
    done += n;
  }
  transform_log()->debug("transformed pixel buffer n_pixels={}", pixels);
  return out;
}

}  // namespace folv::color
