// What the export stages need of colour conversion: the settings taken from the job,
// the converter of source pages and the mapper of the proof overview's pictures.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "folv/color/color_settings.hpp"
#include "folv/color/convert_error.hpp"
#include "folv/core/job_fwd.hpp"
#include "folv/pdf/decode_budget.hpp"
#include "folv/sheet/pages/xobject.hpp"

namespace folvane {

using folv::color::ColorSettings;
using folv::color::ConvertError;

ColorSettings color_settings(const folv::core::ColorConfig& color, const std::filesystem::path& icc_dir);

// Converts the colours of one page's form object to the output condition, in place.
class PageConverter {
 public:
  virtual ~PageConverter() = default;
  virtual std::expected<void, ConvertError> convert_blob(folv::sheet::XObjectBlob& blob) = 0;
};

using ConverterFactory = std::function<std::expected<std::unique_ptr<PageConverter>, ConvertError>(
    const ColorSettings&, std::shared_ptr<folv::pdf::DecodeBudget>)>;

// The converter of one export over the output profile of `settings`: each object a
// source file's pages share is converted once, whichever page reaches it first. What it
// decodes counts against the export's `budget` (none: each stream alone is bounded).
std::expected<std::unique_ptr<PageConverter>, ConvertError> new_color_converter(
    const ColorSettings& settings, std::shared_ptr<folv::pdf::DecodeBudget> budget = {});

// The text that tells converted pages apart from loaded ones, and pages converted with
// other settings from each other: every setting but the profile folder.
std::string conversion_variant(const ColorSettings& settings);
// The variant of an input's pages in this job: empty when its colours stay as they are.
std::string input_variant(const folv::core::Job& job, const folv::core::Input& input);

// Converts RGB samples (3 bytes a pixel) to the output profile's space.
class SampleMapper {
 public:
  virtual ~SampleMapper() = default;
  // The converted samples; none when they are to stay as they are.
  virtual std::expected<std::optional<std::string>, std::string> map_rgb(std::string_view rgb) = 0;
};

// The mapper over the output profile of `settings`; its failures are the colour library's texts.
std::expected<std::unique_ptr<SampleMapper>, std::string> new_color_mapper(const ColorSettings& settings);

// Whether the job's mode converts this input at all.
bool converts_input(const folv::core::ColorConfig& color, const folv::core::Input& input);
// Mode Convert with at least one input, or PerInput with a flagged input.
bool converts_any_input(const folv::core::Job& job);

}  // namespace folvane
