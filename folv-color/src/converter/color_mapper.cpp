/*
 * Turns single colours and whole pixel buffers of a source space into the family of the output
 * profile. new_color_mapper checks the settings and the profile before a mapper exists; afterwards
 * map_color takes one value through convert_value, while map_samples picks a path by kind of
 * space: a copy, gray to black, value by value, or a pixel transform. Both return none where the
 * source is to stay, and both apply the ink limit last, on finished CMYK. Inline images go through
 * rebuild_inline_image, which gets this mapper for its colours.
 */
#include "converter/color_mapper.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "spaces/color_value.hpp"
#include "folv/color/output_profile.hpp"
#include "folv/core/text.hpp"
#include "folv/io/regular_file.hpp"
#include "profiles/ink_limit.hpp"
#include "images/inline_rebuild.hpp"
#include "profiles/output_profile_class.hpp"

namespace folv::color {
namespace {

using Kind = PdfColorSpace::Kind;

// The limit is a sum over the inks, so four inks at 100 % each make 400 the largest meaningful
// value.
constexpr std::uint32_t kMostTacPct = 400;
// The per-sample cache is emptied when it reaches this size.
constexpr std::size_t kSampleCacheLimit = 65536;

std::unexpected<ConvertError> mapper_failure(std::string text) {
  return std::unexpected(ConvertError::mapper(std::move(text)));
}

bool is_spot(const PdfColorSpace& space) { return space.kind() == Kind::Separation || space.kind() == Kind::DeviceN; }

bool is_separation_none(const PdfColorSpace& space) {
  const auto* separation = std::get_if<PdfColorSpace::Separation>(&space.value);
  return separation != nullptr && separation->name == "None";
}

// The channel count is read only after the kind is known to be ICCBased, because std::get throws
// on another alternative.
bool is_gray(const PdfColorSpace& space) {
  return space.kind() == Kind::DeviceGray || space.kind() == Kind::CalGray ||
         (space.kind() == Kind::ICCBased && std::get<PdfColorSpace::ICCBased>(space.value).channels == 1);
}

}  // namespace

std::expected<IccColorMapper, ConvertError> new_color_mapper(ColorSettings settings, SharedCaches caches) {
  // No limit at all passes, as do 0 and 400 themselves; 401 fails before the profile file is read.
  if (settings.tac_limit_pct && *settings.tac_limit_pct > kMostTacPct) {
    return mapper_failure(fmt::format("total ink limit {} % is outside 0..={}", *settings.tac_limit_pct, kMostTacPct));
  }
  const std::string_view file = output_profile_file(settings.output_profile);
  const std::filesystem::path path = settings.icc_dir / file;
  auto bytes = io::read_whole_file(path);
  if (!bytes) return mapper_failure(fmt::format("cannot read output profile {}: {}", path.string(), bytes.error().message()));
  auto profile = open_icc_profile(*bytes);
  if (!profile)
    return mapper_failure(fmt::format("output profile {} does not open: {}", file, profile.error().message()));
  const ProfileColorSpace wanted = output_profile_class(settings.output_profile);
  // A profile that opens can still be of another class than the setting promises; it is refused
  // here, before transforms are built on the wrong number of components.
  if (profile->color_space() != wanted) {
    return mapper_failure(fmt::format("output profile {} is {}, expected {}", file,
                                      profile_color_space_name(profile->color_space()),
                                      profile_color_space_name(wanted)));
  }
  // Read before the return statement, which moves `settings` away.
  const OutputFamily family = output_profile_family(settings.output_profile);
  return IccColorMapper(std::move(settings), std::make_shared<const IccProfile>(std::move(*profile)), std::move(caches),
                        family);
}

// Only the folder path is moved out of `settings`, so the later initialisers can still read its
// other fields.
IccColorMapper::IccColorMapper(ColorSettings settings, SharedProfile output_profile, SharedCaches caches,
                               OutputFamily family)
    : icc_dir_(std::move(settings.icc_dir)),
      tac_limit_pct_(settings.tac_limit_pct),
      output_profile_(std::move(output_profile)),
      caches_(std::move(caches)),
      bpc_(settings.bpc),
      intent_(settings.intent),
      convert_spots_(settings.convert_spots),
      family_(family) {}

std::expected<std::optional<std::vector<float>>, ConvertError> IccColorMapper::map_color(
    const PdfColorSpace& space, std::span<const float> components) {
  if (const auto* indexed = std::get_if<PdfColorSpace::Indexed>(&space.value)) {
    if (components.size() != 1)
      return mapper_failure(fmt::format("Indexed takes 1 component, got {}", components.size()));
    const float v = components[0];
    // The finite test comes first, so NaN and infinity never reach the cast to an index; 2.5, -1
    // and hival + 1 fail as well.
    if (!std::isfinite(v) || v < 0 || std::trunc(v) != v || v > static_cast<float>(indexed->hival)) {
      return mapper_failure(
          fmt::format("Indexed index {} is not an integer in 0..={}", core::text::display(v), indexed->hival));
    }
    const auto index = static_cast<std::size_t>(v);
    const std::size_t width = component_count(*indexed->base);
    // The table may be shorter than hival promises. With a base of 3 components, index 2 takes
    // bytes 6 to 8 and needs a table of at least 9.
    if ((index + 1) * width > indexed->lookup.size()) {
      return mapper_failure(fmt::format("Indexed lookup has no entry {} (hival {})", index, indexed->hival));
    }
    auto base = sample_to_value(*indexed->base, std::string_view(indexed->lookup).substr(index * width, width));
    if (!base) return std::unexpected(base.error());
    // The entry is mapped as a colour of the base space, so the base decides whether it is kept,
    // converted or limited.
    return map_color(*indexed->base, *base);
  }
  if (space.kind() == Kind::Pattern) return mapper_failure("patterns are handled by the walker");
  // Kept spaces leave here before their components are looked at.
  if (is_separation_none(space) || (is_spot(space) && !convert_spots_)) return std::nullopt;
  // Without an ink limit, device CMYK already is the output's kind of colour. Its components are
  // still checked, so bad operands fail even though nothing is converted.
  if (space.kind() == Kind::DeviceCMYK && family_ == OutputFamily::Cmyk && !tac_limit_pct_) {
    auto checked = checked_components(space, components);
    if (!checked) return std::unexpected(checked.error());
    return std::nullopt;
  }
  const std::string name = space_label(space);
  auto converted = convert_value(space, components);
  if (!converted) return std::unexpected(converted.error());
  for (std::size_t i = 0; i < converted->size(); ++i) {
    auto value = check_unit_component(name, i, (*converted)[i]);
    if (!value) return std::unexpected(value.error());
    (*converted)[i] = *value;
  }
  // This also guards the ink limit below, which reads components 0 to 3 without a check of its
  // own.
  if (converted->size() != output_components(family_)) {
    return mapper_failure(
        fmt::format("{} produced {} components for {}", name, converted->size(), output_family_name(family_)));
  }
  if (family_ == OutputFamily::Cmyk && tac_limit_pct_) {
    auto limited = limit_ink({(*converted)[0], (*converted)[1], (*converted)[2], (*converted)[3]}, *tac_limit_pct_);
    if (!limited) return std::unexpected(mapper_error_with_context(name, limited.error()));
    return std::vector<float>(limited->begin(), limited->end());
  }
  return converted;
}

std::expected<InlineImage, ConvertError> IccColorMapper::convert_inline_image(const InlineImage& image) {
  bool asked_other = false;
  // The resolver knows the device names only and remembers whether it was ever asked for another
  // one.
  const ColorSpaceResolver resolve = [&asked_other](std::string_view name) {
    auto space = device_family_of_name(name);
    asked_other = asked_other || !space;
    return space;
  };
  auto rebuilt = rebuild_inline_image(image, resolve, *this);
  // A Malformed failure after such a question is reported as an unresolved resource name; failures
  // of other kinds pass unchanged.
  if (!rebuilt && asked_other && rebuilt.error().kind() == ConvertError::Kind::Malformed) {
    return std::unexpected(ConvertError::malformed("resource colour spaces are resolved by the walker"));
  }
  return rebuilt;
}

std::expected<std::optional<std::string>, ConvertError> IccColorMapper::map_samples(const PdfColorSpace& space,
                                                                                    std::string_view samples) {
  if (space.kind() == Kind::Indexed) return mapper_failure("Indexed samples are expanded by the caller");
  if (space.kind() == Kind::Pattern) return mapper_failure("patterns are handled by the walker");
  const std::size_t width = component_count(space);
  // The zero test must come first, or the remainder would divide by zero. Ten bytes of a
  // 3-component space fail; an empty buffer passes.
  if (width == 0 || samples.size() % width != 0) {
    return mapper_failure(
        fmt::format("{} sample count {} is not a multiple of {}", space_label(space), samples.size(), width));
  }
  if (is_separation_none(space) || (is_spot(space) && !convert_spots_)) return std::nullopt;

  std::expected<std::string, ConvertError> converted;
  // With a limit set, the bytes are copied unconverted and only the ink limit below changes them.
  if (space.kind() == Kind::DeviceCMYK && family_ == OutputFamily::Cmyk) {
    if (!tac_limit_pct_) return std::nullopt;
    converted = std::string(samples);
  } else if (is_gray(space) && family_ == OutputFamily::Cmyk) {
    // gray_to_k gets the bytes alone, so a CalGray gamma or a one-channel profile plays no part
    // for CMYK output.
    converted = gray_to_k(samples);
  } else if (space.kind() == Kind::Lab || is_spot(space)) {
    converted = per_sample(space, samples);
  } else {
    converted = pixel_transform(space, samples);
  }
  if (!converted) return std::unexpected(converted.error());
  if (family_ == OutputFamily::Cmyk && tac_limit_pct_) {
    // The buffer is limited in place; the call's result only reports failure.
    if (auto limited = limit_ink_buffer(*converted, *tac_limit_pct_); !limited) {
      return std::unexpected(mapper_error_with_context("total ink limit", limited.error()));
    }
  }
  return std::move(*converted);
}

std::expected<std::string, ConvertError> IccColorMapper::pixel_transform(const PdfColorSpace& space,
                                                                         std::string_view samples) {
  auto converter = source_converter(space);
  if (!converter) return std::unexpected(converter.error());
  // std::get throws if the converter is of another kind, so Lab and spot spaces must not come
  // here; map_samples sends them to per_sample.
  const auto& profile = std::get<ProfileConverter>(**converter);
  // Without a pixel transform the bytes pass through as the converted result, which is not the
  // same as returning none.
  if (!profile.pixels) return std::string(samples);
  auto out = transform_pixels(*profile.pixels, samples);
  if (!out) return std::unexpected(mapper_error_with_context(space_label(space), out.error()));
  return std::move(*out);
}

// Lab and spot samples through the value path, once per distinct sample.
std::expected<std::string, ConvertError> IccColorMapper::per_sample(const PdfColorSpace& space,
                                                                    std::string_view samples) {
  const std::size_t width = component_count(space);
  const std::string name = space_label(space);
  // The keys are views into `samples`, which outlives this local cache, so no sample is copied.
  std::unordered_map<std::string_view, std::string> cache;
  std::string out;
  // The caller has checked that the size is a multiple of `width`: 1000 one-component samples
  // reserve 4000 bytes for CMYK.
  out.reserve(samples.size() / width * output_components(family_));
  for (std::size_t at = 0; at < samples.size(); at += width) {
    const std::string_view sample = samples.substr(at, width);
    if (auto found = cache.find(sample); found != cache.end()) {
      out += found->second;
      continue;
    }
    auto components = sample_to_value(space, sample);
    if (!components) return std::unexpected(components.error());
    auto converted = convert_value(space, *components);
    if (!converted) return std::unexpected(converted.error());
    std::string bytes;
    for (std::size_t i = 0; i < converted->size(); ++i) {
      auto value = check_unit_component(name, i, (*converted)[i]);
      if (!value) return std::unexpected(value.error());
      // A component of 0.5 gives 127.5 and is stored as 128.
      bytes += static_cast<char>(static_cast<std::uint8_t>(std::clamp(std::round(*value * 255.0F), 0.0F, 255.0F)));
    }
    out += bytes;
    // Emptying the cache bounds its memory and costs only repeated conversions; the output stays
    // the same. `bytes` was appended above because it is moved into the cache here.
    if (cache.size() >= kSampleCacheLimit) cache.clear();
    cache.emplace(sample, std::move(bytes));
  }
  return out;
}

}  // namespace folv::color
