// Shadings of types 1 to 3: their colour function resampled into the output device space.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "converter/color_mapper.hpp"
#include "spaces/color_space.hpp"
#include "folv/color/convert_error.hpp"
#include "folv/pdf/document.hpp"
#include "functions/function_cache.hpp"
#include "functions/function_error.hpp"

namespace folv::color {

// What the shading converters need of the page conversion: the colour-space parser over its
// caches and document, the store of the objects they create, and the document's functions.
struct ShadingServices {
  std::function<std::expected<PdfColorSpace, ConvertError>(const pdf::Object&)> resolve_space;
  std::function<std::expected<pdf::ObjectId, ConvertError>(pdf::Object)> add_object;
  FunctionCache& functions;
};

// The grid of a resampled function: 1024 samples for one input, 64 × 64 for two, and for
// more (a DeviceN tint transform) as many per input as keep it within 65536 points.
inline constexpr std::size_t kSamplesOneInput = 1024;
inline constexpr std::size_t kSamplesTwoInputs = 64;
inline constexpr std::size_t kMostSampledPoints = 65536;

using DomainPair = std::pair<double, double>;

// Kept, or the shading with an output-space /ColorSpace, a new sampled /Function and a
// converted /Background.
std::expected<std::optional<pdf::Dictionary>, ConvertError> convert_shading(const pdf::Document& document,
                                                                            const pdf::Dictionary& shading,
                                                                            ColorMapper& mapper,
                                                                            const ShadingServices& services);

// A Flate-compressed 16-bit sampled function over `domain` whose outputs are the mapper's
// colours of `function`'s, which are colours of `space`; kept when the mapper keeps the first
// grid point. Its evaluations spend the budget of `functions`. A function of more than 16
// inputs fails Unsupported.
std::expected<std::optional<pdf::Stream>, ConvertError> sample_shading_function(
    const pdf::Document& document, FunctionCache& functions, const pdf::Object& function,
    std::span<const DomainPair> domain, const PdfColorSpace& space, ColorMapper& mapper);

// /Domain of a shading of `type`, with its default when absent.
std::expected<std::vector<DomainPair>, ConvertError> read_shading_domain(const pdf::Document& document,
                                                                         const pdf::Dictionary& shading,
                                                                         std::int64_t type);
std::expected<double, ConvertError> read_shading_number(const pdf::Document& document, const pdf::Object& object);
std::expected<std::vector<double>, ConvertError> read_shading_number_array(const pdf::Document& document,
                                                                           const pdf::Object& object,
                                                                           std::string_view key);

// The shading's /Background converted as one colour; none without one.
std::expected<std::optional<pdf::Array>, ConvertError> convert_background(const pdf::Document& document,
                                                                          const pdf::Dictionary& shading,
                                                                          const PdfColorSpace& space,
                                                                          ColorMapper& mapper);

// An output component in 0..1 (within a millionth) as a 16-bit sample; Mapper "mapper output
// {} is outside 0..1" otherwise.
std::expected<std::uint16_t, ConvertError> output_sample(float component);

ConvertError convert_function_error(const FunctionError& error);

}  // namespace folv::color
