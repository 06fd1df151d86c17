/*
 * Converts shadings that are driven by a function, by replacing the function with a table of
 * converted colours. convert_shading first maps the initial colour of the space as a probe: if the
 * mapper keeps it, the shading is kept and its function is not even read. Otherwise the function
 * is evaluated on a grid over the domain, each result is mapped, and the 16-bit outputs become a
 * compressed sampled function stored as a new object. Once the probe has been converted, the
 * samples and the background must be converted too, or the mapper is reported as inconsistent.
 */
#include "content/shading.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "converter/convert_error_texts.hpp"
#include "folv/core/text.hpp"
#include "folv/pdf/flate.hpp"
#include "functions/function.hpp"
#include "content/number_objects.hpp"
#include "profiles/output_family.hpp"

namespace folv::color {
namespace {

using Kind = PdfColorSpace::Kind;

std::unexpected<ConvertError> malformed_shading(std::string text) {
  return std::unexpected(ConvertError::malformed(std::move(text)));
}
std::unexpected<ConvertError> mapper_error(std::string text) {
  return std::unexpected(ConvertError::mapper(std::move(text)));
}

// The entry is resolved only to tell an array of functions from a single one. The array parser
// gets the resolved array, the single parser the entry as given, reference included.
std::expected<SharedFunction, ConvertError> read_function(FunctionCache& functions, const pdf::Document& document,
                                                          const pdf::Object& entry) {
  auto resolved = document.resolve(entry);
  if (!resolved) return malformed_shading(fmt::format("unresolvable reference: {}", resolved.error().text()));
  auto function = resolved->object->as_array() ? parse_function_array(functions, document, *resolved->object)
                                               : parse_function(functions, document, entry, 0);
  if (!function) return std::unexpected(convert_function_error(function.error()));
  return std::move(*function);
}

// The input of sample `q` of `samples` over (lo, hi): the first on lo, the last on hi.
double grid_value(std::size_t q, std::size_t samples, DomainPair pair) {
  // Needs at least two samples, as it divides by samples - 1. With 5 samples over (0, 2), sample 1
  // lies at 0 + 1/4 * 2 = 0.5 and sample 4 at 2.
  return pair.first + (static_cast<double>(q) / static_cast<double>(samples - 1)) * (pair.second - pair.first);
}

// The grid of one input: the constants for one and two inputs, else the most samples that
// keep the grid within kMostSampledPoints, at least two.
std::expected<std::size_t, ConvertError> samples_per_input(std::size_t inputs) {
  if (inputs == 1) return kSamplesOneInput;
  if (inputs == 2) return kSamplesTwoInputs;
  std::size_t per_input = 2;
  auto fits = [&](std::size_t samples) {
    std::size_t points = 1;
    // Computes samples to the power of inputs, 8 points for 2 samples and 3 inputs, but stops once
    // the limit is passed so that many inputs do not run the product into overflow.
    for (std::size_t i = 0; i < inputs && points <= kMostSampledPoints; ++i) points *= samples;
    return points <= kMostSampledPoints;
  };
  // Zero inputs must be refused here: the product would stay 1 for any sample count, and the
  // search below would not end.
  if (inputs == 0 || !fits(per_input)) {
    return std::unexpected(
        ConvertError::unsupported(fmt::format("a function of {} inputs is too large to resample", inputs)));
  }
  while (fits(per_input + 1)) ++per_input;
  return per_input;
}

}  // namespace

// Keeps the unsupported kind apart, so that a function that cannot be handled is not reported as a
// broken one; all other kinds become malformed.
ConvertError convert_function_error(const FunctionError& error) {
  if (error.kind() == FunctionError::Kind::Unsupported) {
    return ConvertError::unsupported(fmt::format("function: {}", error.text()));
  }
  return ConvertError::malformed(error.message());
}

// Turns a component in 0..1 into 16 bits. Values up to about a millionth outside are taken as
// rounding noise and clamped, while larger deviations, infinities and NaN are errors. For example
// 0.5 gives 32767.5, rounded to 32768, and 1.0000005 is clamped to 1 and gives 65535.
std::expected<std::uint16_t, ConvertError> output_sample(float component) {
  if (!std::isfinite(component) || component < -0.000001f || component > 1.000001f) {
    return mapper_error(fmt::format("mapper output {} is outside 0..1", core::text::display(component)));
  }
  const double scaled = std::round(std::clamp(static_cast<double>(component), 0.0, 1.0) * 65535);
  return static_cast<std::uint16_t>(std::clamp(scaled, 0.0, 65535.0));
}

std::expected<double, ConvertError> read_shading_number(const pdf::Document& document, const pdf::Object& object) {
  auto resolved = document.resolve(object);
  if (!resolved) return malformed_shading(fmt::format("unresolvable reference: {}", resolved.error().text()));
  const pdf::Object& value = *resolved->object;
  const pdf::ObjectKind kind = value.kind();
  // This test is what allows as_number to be dereferenced unchecked below.
  if (kind != pdf::ObjectKind::Integer && kind != pdf::ObjectKind::Real) {
    return malformed_shading(fmt::format("expected a number, found {}", pdf::object_type_name(value)));
  }
  const double number = *value.as_number();
  if (!std::isfinite(number)) return malformed_shading("number is not finite");
  return number;
}

// Each element may itself be a reference, because read_shading_number resolves it. The first bad
// element fails the whole array. The length is not judged here, so callers compare it with what
// they need; an empty array gives an empty vector.
std::expected<std::vector<double>, ConvertError> read_shading_number_array(const pdf::Document& document,
                                                                           const pdf::Object& object,
                                                                           std::string_view key) {
  auto resolved = document.resolve(object);
  if (!resolved) return malformed_shading(fmt::format("unresolvable reference: {}", resolved.error().text()));
  const pdf::Array* array = resolved->object->as_array();
  if (array == nullptr) return malformed_shading(fmt::format("/{} is not an array", key));
  std::vector<double> numbers;
  numbers.reserve(array->size());
  for (const pdf::Object& element : *array) {
    auto number = read_shading_number(document, element);
    if (!number) return std::unexpected(number.error());
    numbers.push_back(*number);
  }
  return numbers;
}

std::expected<std::vector<DomainPair>, ConvertError> read_shading_domain(const pdf::Document& document,
                                                                         const pdf::Dictionary& shading,
                                                                         std::int64_t type) {
  // Type 1 is a function of two inputs and needs two pairs; the other types have one input and one
  // pair.
  const std::size_t wanted = type == 1 ? 4 : 2;
  std::vector<double> numbers = {0, 1, 0, 1};
  // Cuts the default to 0 1 for one input and leaves 0 1 0 1 for two.
  numbers.resize(wanted);
  if (const pdf::Object* domain = shading.get("Domain")) {
    auto read = read_shading_number_array(document, *domain, "Domain");
    if (!read) return std::unexpected(read.error());
    if (read->size() != wanted)
      return malformed_shading(fmt::format("/Domain has {} values, expected {}", read->size(), wanted));
    numbers = std::move(*read);
  }
  std::vector<DomainPair> pairs;
  // The length is exactly 2 or 4 by now, so i + 1 stays in range. The numbers 0 2 -1 1 become the
  // pairs (0, 2) and (-1, 1).
  for (std::size_t i = 0; i < wanted; i += 2) pairs.emplace_back(numbers[i], numbers[i + 1]);
  return pairs;
}

// Returns the new function stream, or none if the mapper keeps the colour of the first sample. The
// function must take one input for each domain pair and yield one value for each component of the
// space; both are checked before the vectors sized by them are filled.
std::expected<std::optional<pdf::Stream>, ConvertError> sample_shading_function(
    const pdf::Document& document, FunctionCache& functions, const pdf::Object& function,
    std::span<const DomainPair> domain, const PdfColorSpace& space, ColorMapper& mapper) {
  auto read = read_function(functions, document, function);
  if (!read) return std::unexpected(read.error());
  const SharedFunction parsed = std::move(*read);
  if (parsed->inputs() != domain.size()) {
    return malformed_shading(
        fmt::format("function takes {} inputs, the shading provides {}", parsed->inputs(), domain.size()));
  }
  const std::size_t components = component_count(space);
  if (parsed->n_out != components) {
    return malformed_shading(
        fmt::format("function yields {} components, the colour space has {}", parsed->n_out, components));
  }
  auto grid = samples_per_input(domain.size());
  if (!grid) return std::unexpected(grid.error());
  const std::size_t per_input = *grid;
  std::size_t points = 1;
  for (std::size_t i = 0; i < domain.size(); ++i) points *= per_input;
  const std::size_t m = output_components(mapper.output_family());
  const bool lab = space.kind() == Kind::Lab;
  std::string samples;
  // Two bytes for each output component of each point.
  samples.reserve(points * m * 2);
  std::vector<double> inputs(domain.size());
  std::vector<float> color(components);
  for (std::size_t k = 0; k < points; ++k) {
    // Reads k as a number in base per_input whose lowest digit belongs to the first input, so the
    // first input varies fastest, the order a PDF sampled function requires. With two inputs and 3
    // samples each, k = 5 gives 5 % 3 = 2 for the first and 5 / 3 = 1 for the second.
    std::size_t rest = k;
    for (std::size_t i = 0; i < domain.size(); ++i) {
      inputs[i] = grid_value(rest % per_input, per_input, domain[i]);
      rest /= per_input;
    }
    auto outputs = evaluate_function(*parsed, inputs, functions.evaluation());
    if (!outputs) return std::unexpected(convert_function_error(outputs.error()));
    for (std::size_t c = 0; c < components; ++c) {
      // Lab components are not confined to 0..1, as lightness runs to 100, so clamping them would
      // destroy the colour.
      color[c] = static_cast<float>(lab ? (*outputs)[c] : std::clamp((*outputs)[c], 0.0, 1.0));
    }
    auto mapped = mapper.map_color(space, color);
    if (!mapped) return std::unexpected(mapped.error());
    if (!*mapped) {
      // The first sample decides for the table. A later kept colour has no values in the output
      // space, so the table could not be completed and the call fails.
      if (k == 0) return std::nullopt;
      return mapper_error("inconsistent mapper: converted the first sample but not a later one");
    }
    // The samples are stored without separators, so a colour with too many or too few components
    // would shift all that follow.
    if ((*mapped)->size() != m) {
      return mapper_error(fmt::format("mapper returned {} components, expected {}", (*mapped)->size(), m));
    }
    for (float component : **mapped) {
      auto sample = output_sample(component);
      if (!sample) return std::unexpected(sample.error());
      // PDF sample data has the high byte first: 32768 is written as 0x80 0x00.
      samples.push_back(static_cast<char>(*sample >> 8));
      samples.push_back(static_cast<char>(*sample & 0xFF));
    }
  }
  auto writer = pdf::ZlibWriter::create();
  // Each step runs only if the one before succeeded and otherwise passes its error text on, so the
  // single test of compressed covers creating, writing and finishing.
  std::expected<void, std::string> written = writer ? writer->write(samples) : std::unexpected(writer.error());
  auto compressed = written ? std::move(*writer).finish() : std::unexpected(written.error());
  if (!compressed) return malformed_shading(fmt::format("compressing the sampled function: {}", compressed.error()));

  std::vector<double> flat_domain;
  for (const auto& [lo, hi] : domain) flat_domain.insert(flat_domain.end(), {lo, hi});
  // One pair 0 1 for each output component. Without a /Decode entry the samples are spread over
  // /Range, so 0 stands for 0 and 65535 for 1, matching output_sample.
  const std::vector<std::int64_t> range_pairs = [&] {
    std::vector<std::int64_t> range;
    for (std::size_t c = 0; c < m; ++c) range.insert(range.end(), {0, 1});
    return range;
  }();
  // The same number of samples for each input, as in the loop that filled the table.
  const std::vector<std::int64_t> size(domain.size(), static_cast<std::int64_t>(per_input));
  pdf::Dictionary dict{
      {"FunctionType", pdf::Object::integer(0)},
      {"Domain", pdf::Object(reals_to_objects(flat_domain))},
      {"Range", pdf::Object(integers_to_objects(range_pairs))},
      {"Size", pdf::Object(integers_to_objects(size))},
      {"BitsPerSample", pdf::Object::integer(16)},
      {"Order", pdf::Object::integer(1)},
      {"Filter", pdf::Object::name("FlateDecode")},
  };
  return pdf::Stream::make(std::move(dict), std::move(*compressed), true);
}

// Expects that the probe colour has already been converted, which is why a background kept by the
// mapper is an error here. None means only that the shading has no /Background.
std::expected<std::optional<pdf::Array>, ConvertError> convert_background(const pdf::Document& document,
                                                                          const pdf::Dictionary& shading,
                                                                          const PdfColorSpace& space,
                                                                          ColorMapper& mapper) {
  const pdf::Object* background = shading.get("Background");
  if (background == nullptr) return std::nullopt;
  auto values = read_shading_number_array(document, *background, "Background");
  if (!values) return std::unexpected(values.error());
  if (values->size() != component_count(space)) {
    return malformed_shading(
        fmt::format("/Background has {} values, the colour space has {}", values->size(), component_count(space)));
  }
  auto mapped = mapper.map_color(space, narrow_reals(*values));
  if (!mapped) return std::unexpected(mapped.error());
  if (!*mapped) return mapper_error("inconsistent mapper: converted the probe colour but not /Background");
  if ((*mapped)->size() != output_components(mapper.output_family())) {
    return mapper_error(fmt::format("mapper returned {} background components", (*mapped)->size()));
  }
  return f32_reals_to_objects(**mapped);
}

// Returns none if the probe is kept, otherwise a copy of the dictionary with new /ColorSpace,
// /Function and, where present, /Background. These must change together, since the new function
// yields components of the output space. The other entries, such as the geometry, are carried over
// unchanged.
std::expected<std::optional<pdf::Dictionary>, ConvertError> convert_shading(const pdf::Document& document,
                                                                            const pdf::Dictionary& shading,
                                                                            ColorMapper& mapper,
                                                                            const ShadingServices& services) {
  const pdf::Object* space_object = shading.get("ColorSpace");
  if (space_object == nullptr) return malformed_shading("shading without /ColorSpace");
  auto space = services.resolve_space(*space_object);
  if (!space) return std::unexpected(space.error());
  // A function yields continuous values, which make no sense as palette indices.
  if (space->kind() == Kind::Indexed)
    return malformed_shading("an Indexed colour space is not allowed with a shading function");
  if (space->kind() == Kind::Pattern) return malformed_shading("a shading cannot use a Pattern colour space");
  auto probe = mapper.map_color(*space, initial_color(*space));
  if (!probe) return std::unexpected(probe.error());
  // Leaves before the function is looked at, so a shading in a space that needs no conversion is
  // kept even without a /Function.
  if (!*probe) return std::nullopt;
  const pdf::Object* function = shading.get("Function");
  if (function == nullptr) return std::unexpected(shading_without_function_error());
  const pdf::Object* type = shading.get("ShadingType");
  // Only type 1 changes the number of domain values, so a missing type, read as 0, is handled like
  // the types with one input.
  auto domain = read_shading_domain(document, shading, type ? type->as_integer().value_or(0) : 0);
  if (!domain) return std::unexpected(domain.error());
  auto sampled = sample_shading_function(document, services.functions, *function, *domain, *space, mapper);
  if (!sampled) return std::unexpected(sampled.error());
  if (!*sampled) return mapper_error("inconsistent mapper: converted the probe colour but not the shading samples");
  // A PDF stream has to be an indirect object, so the function is added on its own and the shading
  // refers to its id.
  auto id = services.add_object(pdf::Object(std::move(**sampled)));
  if (!id) return std::unexpected(id.error());
  // /Domain stays valid in the copy: the samples were taken over the same interval, or over the
  // default one if the entry is absent.
  pdf::Dictionary result = shading;
  result.set("ColorSpace", pdf::Object::name(output_device_space(mapper.output_family())));
  result.set("Function", pdf::Object(*id));
  auto background = convert_background(document, shading, *space, mapper);
  if (!background) return std::unexpected(background.error());
  if (*background) result.set("Background", pdf::Object(std::move(**background)));
  return result;
}

}  // namespace folv::color
