/*
 * Builds and caches the converter from a PDF colour space to the mapper's output profile, and
 * turns raw image samples into colour values. A request becomes a cache key; on a miss the space's
 * source profile is found or built, then a value transform and, unless source and output are
 * identical, a pixel transform are made from it. Lab spaces leave this path early with a transform
 * of their own. CalGray, CalRGB, Lab and ICCBased spaces carry only a key, so their parameters or
 * bytes must already be registered in the shared caches.
 */
#include <utility>

#include <fmt/format.h>

#include "converter/color_mapper.hpp"
#include "spaces/color_value.hpp"
#include "profiles/source_profiles.hpp"

namespace folv::color {
namespace {

using Kind = PdfColorSpace::Kind;

std::unexpected<ConvertError> converter_failure(std::string text) {
  return std::unexpected(ConvertError::mapper(std::move(text)));
}

// A space refers to its parameters by key alone, so a missing entry leaves nothing to build from
// and is reported with that key.
std::unexpected<ConvertError> not_registered(const std::string& label, std::string_view what, const std::string& key) {
  return converter_failure(fmt::format("{}: {} {} is not in the space registry", label, what, key));
}

// The cache key of a space with a converter, none for the others.
std::optional<std::string> converter_key(const PdfColorSpace& space) {
  // The prefix keeps the kinds apart: a CalGray and a Lab space with equal parameter keys still
  // get separate converters. The key describes the source only; output profile, intent and black
  // point compensation come from the mapper.
  switch (space.kind()) {
    case Kind::DeviceGray: return "dgray";
    case Kind::DeviceRGB: return "drgb";
    case Kind::DeviceCMYK: return "dcmyk";
    case Kind::CalGray: return "calgray:" + std::get<PdfColorSpace::CalGray>(space.value).key;
    case Kind::CalRGB: return "calrgb:" + std::get<PdfColorSpace::CalRGB>(space.value).key;
    case Kind::Lab: return "lab:" + std::get<PdfColorSpace::Lab>(space.value).key;
    case Kind::ICCBased: return "icc:" + std::get<PdfColorSpace::ICCBased>(space.value).digest;
    case Kind::Indexed:
    case Kind::Separation:
    case Kind::DeviceN:
    case Kind::Pattern: return std::nullopt;
  }
  std::unreachable();
}

// Moves a freshly built profile into shared ownership, so that built, cached and output profiles
// can all be held in the same variable.
std::expected<SharedProfile, ColorError> shared(std::expected<IccProfile, ColorError> profile) {
  if (!profile) return std::unexpected(profile.error());
  return std::make_shared<const IccProfile>(std::move(*profile));
}

}  // namespace

std::expected<SharedConverter, ConvertError> IccColorMapper::source_converter(const PdfColorSpace& space) {
  const auto key = converter_key(space);
  if (!key) return converter_failure(fmt::format("{} has no profile conversion", space_label(space)));
  // A hit returns the same shared converter, so no Little CMS transform is built twice for one
  // key.
  if (auto found = converter_cache_.find(*key); found != converter_cache_.end()) return found->second;
  auto built = build_converter(space, space_label(space));
  // Failures are not cached; the next request for this space tries again.
  if (!built) return built;
  converter_cache_.insert_or_assign(*key, *built);
  return built;
}

// Runs only on a cache miss. The label goes in front of every error, so a message names the space
// that failed.
std::expected<SharedConverter, ConvertError> IccColorMapper::build_converter(const PdfColorSpace& space,
                                                                             const std::string& label) {
  const auto wrapped = [&](const ColorError& error) {
    return std::unexpected(mapper_error_with_context(label, error));
  };
  // A placeholder, since expected needs some state: each case below either assigns it or returns.
  std::expected<SharedProfile, ColorError> source = std::unexpected(ColorError::lcms(""));
  switch (space.kind()) {
    case Kind::DeviceGray: source = shared(default_gray_profile()); break;
    case Kind::DeviceRGB: source = shared(srgb_profile()); break;
    // With a CMYK output this is the output profile itself, which lets the identity test below
    // drop the pixel transform.
    case Kind::DeviceCMYK: source = cmyk_source_profile(output_profile_, icc_dir_, profile_cache_); break;
    case Kind::CalGray: {
      const std::string& key = std::get<PdfColorSpace::CalGray>(space.value).key;
      auto found = caches_->calgray_params.find(key);
      if (found == caches_->calgray_params.end()) return not_registered(label, "parameter set", key);
      source = shared(calgray_profile(found->second.white_point, found->second.gamma));
      break;
    }
    case Kind::CalRGB: {
      const std::string& key = std::get<PdfColorSpace::CalRGB>(space.value).key;
      auto found = caches_->calrgb_params.find(key);
      if (found == caches_->calrgb_params.end()) return not_registered(label, "parameter set", key);
      const CalRgbParams& params = found->second;
      source = shared(calrgb_profile(params.white_point, params.gamma, params.matrix));
      break;
    }
    case Kind::ICCBased: {
      const std::string& digest = std::get<PdfColorSpace::ICCBased>(space.value).digest;
      auto found = caches_->icc_profiles.find(digest);
      if (found == caches_->icc_profiles.end()) return not_registered(label, "ICC profile", digest);
      // Goes through the profile cache, so bytes already opened by this mapper are not parsed
      // again.
      source = cached_icc_profile(profile_cache_, found->second.bytes);
      break;
    }
    case Kind::Lab: {
      const std::string& key = std::get<PdfColorSpace::Lab>(space.value).key;
      auto found = caches_->lab_params.find(key);
      if (found == caches_->lab_params.end()) return not_registered(label, "Lab parameters", key);
      auto lab = lab_transform(found->second.range, *output_profile_, bpc_, intent_);
      if (!lab) return wrapped(lab.error());
      // Returns here because a Lab space has no IccProfile of its own for the steps below to use.
      return std::make_shared<const SourceConverter>(std::move(*lab));
    }
    // source_converter turns these kinds away first, as they have no key; the case keeps the
    // switch complete.
    case Kind::Indexed:
    case Kind::Separation:
    case Kind::DeviceN:
    case Kind::Pattern: return converter_failure(fmt::format("{} has no profile conversion", label));
  }
  // Must come before the dereferences below, because the cases store their failures in source
  // instead of returning them.
  if (!source) return wrapped(source.error());
  auto values = new_value_transform(**source, *output_profile_, bpc_, intent_);
  if (!values) return wrapped(values.error());
  ProfileConverter converter{std::move(*values), std::nullopt};
  // Identity is judged by profile bytes, so a profile built in memory never matches and always
  // gets a pixel transform. For a match, pixels stays empty and samples pass unchanged.
  if (!(*source)->identical_to(*output_profile_)) {
    auto pixels = new_pixel_transform(**source, *output_profile_, bpc_, intent_);
    if (!pixels) return std::unexpected(mapper_error_with_context(label, pixels.error()));
    converter.pixels.emplace(std::move(*pixels));
  }
  return std::make_shared<const SourceConverter>(std::move(converter));
}

// Expects one byte per component. Outside Lab, each byte is scaled to 0..1 (51 gives 0.2) and the
// result is as long as the sample; the component count is not checked here.
std::expected<std::vector<float>, ConvertError> IccColorMapper::sample_to_value(const PdfColorSpace& space,
                                                                                std::string_view pixel) const {
  // Goes through uint8_t because char may be signed: byte 0xFF would otherwise read as -1 instead
  // of 255.
  const auto byte = [&](std::size_t i) { return static_cast<double>(static_cast<std::uint8_t>(pixel[i])); };
  if (space.kind() != Kind::Lab) {
    std::vector<float> components;
    components.reserve(pixel.size());
    for (std::size_t i = 0; i < pixel.size(); ++i) components.push_back(static_cast<float>(byte(i) / 255.0));
    return components;
  }
  // A lookup table or image row cut short gives a short sample; never read past it.
  if (pixel.size() < 3) return converter_failure(fmt::format("Lab sample has {} bytes, expected 3", pixel.size()));
  const std::string& key = std::get<PdfColorSpace::Lab>(space.value).key;
  auto found = caches_->lab_params.find(key);
  if (found == caches_->lab_params.end())
    return converter_failure(fmt::format("Lab parameters {} are not in the space registry", key));
  const auto& r = found->second.range;
  // L spans 0..100, while a and b are stretched over the registered range. With a from -100 to
  // 100, byte 0 gives -100, byte 255 gives 100 and byte 128 gives 200 * 128 / 255 - 100, about
  // 0.39.
  return std::vector<float>{static_cast<float>(byte(0) * 100 / 255),
                            static_cast<float>((r[1] - r[0]) * byte(1) / 255 + r[0]),
                            static_cast<float>((r[3] - r[2]) * byte(2) / 255 + r[2])};
}

}  // namespace folv::color
