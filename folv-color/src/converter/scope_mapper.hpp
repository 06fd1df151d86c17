// The mapper of one content rewrite under a resource scope: the export's mapper, with inline
// images resolved through the scope's named colour spaces.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "converter/color_mapper.hpp"
#include "spaces/color_space.hpp"
#include "folv/pdf/decode_budget.hpp"

namespace folv::color {

// DeviceGray, DeviceRGB and DeviceCMYK, then the named spaces; none for an unknown name.
std::optional<PdfColorSpace> lookup_color_space_name(const NamedColorSpaces& named, std::string_view name);

class ScopeMapper final : public ColorMapper {
 public:
  // The samples of the inline images it converts count against `budget` while converted.
  ScopeMapper(ColorMapper& inner, const NamedColorSpaces& named, std::shared_ptr<pdf::DecodeBudget> budget = {})
      : inner_(inner), named_(named), budget_(std::move(budget)) {}

  OutputFamily output_family() const override { return inner_.output_family(); }
  std::expected<std::optional<std::vector<float>>, ConvertError> map_color(const PdfColorSpace& space,
                                                                           std::span<const float> components) override {
    return inner_.map_color(space, components);
  }
  std::expected<std::optional<std::string>, ConvertError> map_samples(const PdfColorSpace& space,
                                                                      std::string_view samples) override {
    return inner_.map_samples(space, samples);
  }
  // Records every name that the /ColorSpace of the image it answers still writes.
  std::expected<InlineImage, ConvertError> convert_inline_image(const InlineImage& image) override;

  // The names that kept or rebuilt inline images still use, in byte order.
  const std::set<std::string>& kept_names() const { return kept_names_; }

 private:
  ColorMapper& inner_;
  const NamedColorSpaces& named_;
  std::set<std::string> kept_names_;
  std::shared_ptr<pdf::DecodeBudget> budget_;
};

}  // namespace folv::color
