// The colour mapper: where a colour of a source PDF becomes a colour of the output profile.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "spaces/color_space.hpp"
#include "converter/conversion_caches.hpp"
#include "folv/color/color_settings.hpp"
#include "folv/color/convert_error.hpp"
#include "folv/core/color_enums.hpp"
#include "images/inline_image.hpp"
#include "profiles/output_family.hpp"
#include "profiles/profile.hpp"
#include "profiles/profile_cache.hpp"
#include "profiles/source_converter.hpp"

namespace folv::color {

// Every operation converts (new data), keeps (none: the source stays exactly as it is) or
// fails. Whether it converts or keeps depends on the space and the settings, never on the values.
class ColorMapper {
 public:
  virtual ~ColorMapper() = default;

  virtual OutputFamily output_family() const = 0;
  // One colour: the family's number of components, each in 0..1.
  virtual std::expected<std::optional<std::vector<float>>, ConvertError> map_color(
      const PdfColorSpace& space, std::span<const float> components) = 0;
  // Whole pixels of 8-bit interleaved components: the family's number of bytes a pixel.
  virtual std::expected<std::optional<std::string>, ConvertError> map_samples(const PdfColorSpace& space,
                                                                              std::string_view samples) = 0;
  // An inline image as its converted form, or the same image when it stays.
  virtual std::expected<InlineImage, ConvertError> convert_inline_image(const InlineImage& image) = 0;
};

// The caches of one conversion, shared on its one thread by the converter, the mapper and
// each page's context.
using SharedCaches = std::shared_ptr<ConversionCaches>;

// The mapper over ICC profiles and Little CMS. It belongs to one conversion on one thread.
class IccColorMapper final : public ColorMapper {
 public:
  IccColorMapper(ColorSettings settings, SharedProfile output_profile, SharedCaches caches, OutputFamily family);

  OutputFamily output_family() const override { return family_; }
  std::expected<std::optional<std::vector<float>>, ConvertError> map_color(const PdfColorSpace& space,
                                                                           std::span<const float> components) override;
  std::expected<std::optional<std::string>, ConvertError> map_samples(const PdfColorSpace& space,
                                                                      std::string_view samples) override;
  // Knows the device spaces only: named spaces are the content walker's.
  std::expected<InlineImage, ConvertError> convert_inline_image(const InlineImage& image) override;

  // The converter of a device, CIE or ICC space, built at its first use and cached by key
  // ("dgray", "drgb", "dcmyk", "calgray:…", "calrgb:…", "lab:…", "icc:…").
  std::expected<SharedConverter, ConvertError> source_converter(const PdfColorSpace& space);
  // One pixel's bytes as components: byte ÷ 255, or Lab by its registered range.
  std::expected<std::vector<float>, ConvertError> sample_to_value(const PdfColorSpace& space,
                                                                  std::string_view pixel) const;
  // One value of any space but Indexed and Pattern, without the ink limit.
  std::expected<std::vector<float>, ConvertError> convert_value(const PdfColorSpace& space,
                                                                std::span<const float> components);

  const SharedProfile& output_profile() const { return output_profile_; }
  const SharedCaches& caches() const { return caches_; }

 private:
  std::expected<std::vector<float>, ConvertError> convert_tint(const std::string& label, const std::string& tint,
                                                               const PdfColorSpace& alternate,
                                                               const PdfColorSpace& space,
                                                               std::span<const float> components);
  std::expected<SharedConverter, ConvertError> build_converter(const PdfColorSpace& space, const std::string& label);
  std::expected<std::string, ConvertError> pixel_transform(const PdfColorSpace& space, std::string_view samples);
  std::expected<std::string, ConvertError> per_sample(const PdfColorSpace& space, std::string_view samples);

  std::filesystem::path icc_dir_;
  std::optional<std::uint32_t> tac_limit_pct_;
  SharedProfile output_profile_;
  SharedCaches caches_;
  ProfileCache profile_cache_;
  std::unordered_map<std::string, SharedConverter> converter_cache_;
  bool bpc_;
  core::RenderingIntent intent_;
  bool convert_spots_;
  OutputFamily family_;
  // What tint transforms evaluated outside a source file's conversion spend.
  EvaluationBudget own_evaluation_;
};

// Checks the ink limit, reads and opens the output profile from the ICC folder, and checks its
// class; every failure is Mapper.
std::expected<IccColorMapper, ConvertError> new_color_mapper(ColorSettings settings, SharedCaches caches);

}  // namespace folv::color
