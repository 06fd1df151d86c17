// What the export stages need of colour conversion: the settings taken from the job,
// the converter of source pages and its error. Conversion itself is not part of this
// build yet: the converter made here refuses every page, so a job that asks for
// conversion fails with a colour-conversion code instead of passing through unchanged.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "folv/core/color_config.hpp"
#include "folv/core/job.hpp"
#include "folv/sheet/xobject.hpp"

namespace folvane {

struct ColorSettings {
  folv::core::OutputProfile output_profile = folv::core::OutputProfile::CoatedFogra39;
  folv::core::RenderingIntent intent = folv::core::RenderingIntent::Relative;
  bool bpc = false;
  std::optional<std::uint32_t> tac_limit_pct;
  bool convert_spots = false;
  std::filesystem::path icc_dir;
  friend auto operator<=>(const ColorSettings&, const ColorSettings&) = default;
};

ColorSettings color_settings(const folv::core::ColorConfig& color, const std::filesystem::path& icc_dir);

class ConvertError {
 public:
  enum class Kind : std::uint8_t { Malformed, Unsupported, Mapper };
  ConvertError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind() const { return kind_; }
  // "malformed: {}", "unsupported: {}" or "colour mapper: {}".
  std::string message() const;

 private:
  Kind kind_;
  std::string text_;
};

// Converts the colours of one page's form object to the output condition, in place.
class PageConverter {
 public:
  virtual ~PageConverter() = default;
  virtual std::expected<void, ConvertError> convert_blob(folv::sheet::XObjectBlob& blob) = 0;
};

using ConverterFactory =
    std::function<std::expected<std::unique_ptr<PageConverter>, ConvertError>(const ColorSettings&)>;

// The converter of this build: every page fails as unsupported.
std::expected<std::unique_ptr<PageConverter>, ConvertError> new_color_converter(const ColorSettings& settings);

// Converts RGB samples (3 bytes a pixel) to the output profile's space.
class SampleMapper {
 public:
  virtual ~SampleMapper() = default;
  // The converted samples; none when they are to stay as they are.
  virtual std::expected<std::optional<std::string>, std::string> map_rgb(std::string_view rgb) = 0;
};

// The mapper of this build: refused, since conversion is not available.
std::expected<std::unique_ptr<SampleMapper>, std::string> new_color_mapper(const ColorSettings& settings);

// The folder of the output profiles: $FOLVANE_ICC_DIR, else "resources/icc" beside
// the program.
std::filesystem::path icc_dir();

// Whether the job's mode converts this input at all.
bool converts_input(const folv::core::ColorConfig& color, const folv::core::Input& input);
// Mode Convert with at least one input, or PerInput with a flagged input.
bool converts_any_input(const folv::core::Job& job);

}  // namespace folvane
