/*
 * Moves numbers between C++ values and PDF objects, in order: spans become arrays of reals or
 * integers, and a soft mask's backdrop array becomes floats. An empty input gives an empty result.
 */
#include "content/number_objects.hpp"

namespace folv::color {

pdf::Array f32_reals_to_objects(std::span<const float> values) {
  pdf::Array out;
  out.reserve(values.size());
  for (float value : values) out.push_back(pdf::Object::real(value));
  return out;
}

pdf::Array reals_to_objects(std::span<const double> values) {
  pdf::Array out;
  out.reserve(values.size());
  // Digits that a 32-bit float cannot hold are lost here, so 0.1 is written as the float nearest
  // to it.
  for (double value : values) out.push_back(pdf::Object::real(static_cast<float>(value)));
  return out;
}

pdf::Array integers_to_objects(std::span<const std::int64_t> values) {
  pdf::Array out;
  out.reserve(values.size());
  for (std::int64_t value : values) out.push_back(pdf::Object::integer(value));
  return out;
}

std::vector<float> narrow_reals(std::span<const double> values) {
  return std::vector<float>(values.begin(), values.end());
}

std::expected<float, ConvertError> read_backdrop_number(const pdf::Document& document, const pdf::Object& element) {
  auto resolved = document.resolve(element);
  if (resolved) {
    // Integers beyond 24 bits may be rounded by this cast. A reference that cannot be resolved
    // skips both tests and ends in the same error as a wrong type.
    if (auto integer = resolved->object->as_integer()) return static_cast<float>(*integer);
    if (auto real = resolved->object->as_real()) return *real;
  }
  return std::unexpected(ConvertError::malformed("soft mask /BC holds a non-number"));
}

std::expected<std::vector<float>, ConvertError> read_backdrop_numbers(const pdf::Document& document,
                                                                      const pdf::Array& elements) {
  std::vector<float> values;
  // Room for four values, not a limit: a longer array makes the vector grow.
  values.reserve(4);
  for (const pdf::Object& element : elements) {
    auto value = read_backdrop_number(document, element);
    if (!value) return std::unexpected(value.error());
    values.push_back(*value);
  }
  return values;
}

}  // namespace folv::color
