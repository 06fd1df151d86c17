// Number lists as PDF objects, and the numbers of a soft mask's backdrop colour.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "folv/color/convert_error.hpp"
#include "folv/pdf/document.hpp"

namespace folv::color {

// PDF reals (32-bit floats), in order.
pdf::Array f32_reals_to_objects(std::span<const float> values);
// PDF reals, each value narrowed to the nearest 32-bit float.
pdf::Array reals_to_objects(std::span<const double> values);
pdf::Array integers_to_objects(std::span<const std::int64_t> values);
// Each value as the nearest 32-bit float.
std::vector<float> narrow_reals(std::span<const double> values);

// An element of a soft mask's /BC array, references followed: Malformed "soft mask /BC holds
// a non-number" for anything but an integer or a real.
std::expected<float, ConvertError> read_backdrop_number(const pdf::Document& document, const pdf::Object& element);
// Every element in order; the first that is no number fails.
std::expected<std::vector<float>, ConvertError> read_backdrop_numbers(const pdf::Document& document,
                                                                      const pdf::Array& elements);

}  // namespace folv::color
