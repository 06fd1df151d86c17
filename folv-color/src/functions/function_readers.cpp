/*
 * Turns entries of PDF function dictionaries into plain numbers and unpacks the bytes of sample
 * tables. The entry readers build on one another: the required array reader calls the optional
 * one, which resolves the array and hands its elements to read_number. Failures come back as
 * malformed FunctionErrors, while an absent optional entry is a successful nullopt. min_max_pairs
 * checks a flat list before pairs_from_numbers splits it. No function here keeps state between
 * calls.
 */
#include "functions/function_readers.hpp"

#include <cmath>

#include <fmt/format.h>

#include "folv/core/text.hpp"

namespace folv::color::function {
namespace {

std::unexpected<FunctionError> malformed_function_entry(std::string text) {
  return std::unexpected(FunctionError::malformed(std::move(text)));
}

// Just under 2^53 (about 9.007e15), so an integer up to this bound is exact in a double and fits
// std::int64_t.
constexpr double kMostInteger = 9e15;

}  // namespace

std::expected<double, FunctionError> read_number(const pdf::Document& document, const pdf::Object& value,
                                                 std::string_view key) {
  // Resolving first makes a direct number and a reference to one read alike.
  auto resolved = document.resolve(value);
  if (!resolved) return malformed_function_entry(fmt::format("cannot resolve reference: {}", resolved.error().text()));
  if (auto number = resolved->object->as_number()) return *number;
  return malformed_function_entry(
      fmt::format("/{} holds a {}, expected a number", key, pdf::object_type_name(*resolved->object)));
}

std::expected<std::optional<std::int64_t>, FunctionError> read_optional_integer(const pdf::Document& document,
                                                                                const pdf::Dictionary& dict,
                                                                                std::string_view key) {
  const pdf::Object* entry = dict.get(key);
  if (entry == nullptr) return std::nullopt;
  auto number = read_number(document, *entry, key);
  if (!number) return std::unexpected(number.error());
  // A NaN fails the first test, being unequal to itself, and an infinity fails the second, so the
  // cast below sees only whole numbers in range: 3.0 gives 3, 3.5 is an error.
  if (std::trunc(*number) != *number || std::fabs(*number) > kMostInteger) {
    return malformed_function_entry(fmt::format("/{} is {}, expected an integer", key, core::text::display(*number)));
  }
  return static_cast<std::int64_t>(*number);
}

std::expected<std::optional<std::vector<double>>, FunctionError> read_optional_number_array(
    const pdf::Document& document, const pdf::Dictionary& dict, std::string_view key) {
  const pdf::Object* entry = dict.get(key);
  if (entry == nullptr) return std::nullopt;
  auto resolved = document.resolve(*entry);
  if (!resolved) return malformed_function_entry(fmt::format("cannot resolve reference: {}", resolved.error().text()));
  const pdf::Array* array = resolved->object->as_array();
  if (array == nullptr) {
    return malformed_function_entry(
        fmt::format("/{} holds a {}, expected an array", key, pdf::object_type_name(*resolved->object)));
  }
  std::vector<double> numbers;
  numbers.reserve(array->size());
  for (const pdf::Object& element : *array) {
    // Elements may be references themselves; one that is no number fails the whole array.
    auto number = read_number(document, element, key);
    if (!number) return std::unexpected(number.error());
    numbers.push_back(*number);
  }
  return numbers;
}

std::expected<std::vector<double>, FunctionError> read_required_number_array(const pdf::Document& document,
                                                                             const pdf::Dictionary& dict,
                                                                             std::string_view key) {
  auto numbers = read_optional_number_array(document, dict, key);
  if (!numbers) return std::unexpected(numbers.error());
  // The read itself succeeded here; the inner optional tells a missing entry from an empty array,
  // which passes.
  if (!*numbers) return malformed_function_entry(fmt::format("missing /{}", key));
  return std::move(**numbers);
}

std::expected<std::vector<NumberPair>, FunctionError> min_max_pairs(std::span<const double> numbers,
                                                                    std::string_view key) {
  if (numbers.empty() || numbers.size() % 2 != 0) {
    return malformed_function_entry(
        fmt::format("/{} has {} numbers, expected a non-empty even count", key, numbers.size()));
  }
  std::vector<NumberPair> pairs = pairs_from_numbers(numbers);
  for (const auto& [min, max] : pairs) {
    // Equal ends pass, so [0 0] is a valid pair.
    if (min > max) return malformed_function_entry(fmt::format("/{} has a pair with min greater than max", key));
  }
  return pairs;
}

std::vector<NumberPair> pairs_from_numbers(std::span<const double> numbers) {
  std::vector<NumberPair> pairs;
  pairs.reserve(numbers.size() / 2);
  // Stopping at i + 1 keeps the read inside an odd list: three numbers give one pair.
  for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) pairs.emplace_back(numbers[i], numbers[i + 1]);
  return pairs;
}

std::vector<NumberPair> default_encode(std::span<const std::uint64_t> sizes) {
  std::vector<NumberPair> pairs;
  pairs.reserve(sizes.size());
  // Sizes 4 and 2 give (0, 3) and (0, 1). A size must be at least 1, since the subtraction is
  // unsigned.
  for (std::uint64_t size : sizes) pairs.emplace_back(0.0, static_cast<double>(size - 1));
  return pairs;
}

std::vector<double> unpack_samples(std::string_view data, unsigned bits_per_sample, std::uint64_t count) {
  std::vector<double> samples;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  if (bits_per_sample % 8 == 0) {
    const std::size_t width = bits_per_sample / 8;
    // Five bytes at 16 bits hold two samples even when `count` asks for three; the odd byte is
    // ignored, so callers must look at the size of the result.
    const std::uint64_t whole = std::min<std::uint64_t>(count, data.size() / width);
    samples.reserve(whole);
    for (std::uint64_t i = 0; i < whole; ++i) {
      std::uint64_t value = 0;
      for (std::size_t b = 0; b < width; ++b) value = (value << 8) | bytes[i * width + b];
      samples.push_back(static_cast<double>(value));
    }
    return samples;
  }
  const std::uint64_t whole = std::min<std::uint64_t>(count, data.size() * 8 / bits_per_sample);
  samples.reserve(whole);
  std::uint64_t bit = 0;
  for (std::uint64_t i = 0; i < whole; ++i) {
    std::uint64_t value = 0;
    // `bit` runs on from sample to sample, so samples may straddle bytes: at 12 bits, the bytes AB
    // CD EF give 0xABC and 0xDEF.
    for (unsigned b = 0; b < bits_per_sample; ++b, ++bit) {
      value = (value << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1U);
    }
    samples.push_back(static_cast<double>(value));
  }
  return samples;
}

}  // namespace folv::color::function
