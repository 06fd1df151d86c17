/*
 * Maps raw RGB samples with an ICC mapper by declaring them DeviceRGB; the mapper's answer,
 * including none, is passed on unchanged.
 */
#include "folv/color/rgb_mapper.hpp"

#include <utility>

#include "converter/color_mapper.hpp"
#include "spaces/color_space.hpp"
#include "converter/conversion_caches.hpp"

namespace folv::color {

RgbMapper::RgbMapper(std::unique_ptr<IccColorMapper> mapper) : mapper_(std::move(mapper)) {}
RgbMapper::RgbMapper(RgbMapper&&) noexcept = default;
RgbMapper& RgbMapper::operator=(RgbMapper&&) noexcept = default;
RgbMapper::~RgbMapper() = default;

std::expected<std::optional<std::string>, ConvertError> RgbMapper::map_samples(std::string_view rgb) {
  // Built once and shared by all calls, as the space never changes.
  static const PdfColorSpace kRgb{PdfColorSpace::DeviceRGB{}};
  return mapper_->map_samples(kRgb, rgb);
}

std::expected<RgbMapper, ConvertError> new_rgb_mapper(ColorSettings settings) {
  // The mapper gets caches of its own, shared with no other mapper or converter.
  auto mapper = new_color_mapper(std::move(settings), std::make_shared<ConversionCaches>());
  if (!mapper) return std::unexpected(std::move(mapper.error()));
  return RgbMapper(std::make_unique<IccColorMapper>(std::move(*mapper)));
}

}  // namespace folv::color
