// The readers of function dictionaries, with the function error's texts.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "functions/function.hpp"

namespace folv::color::function {

// An integer or real entry or element as a 64-bit float; `key` names it in messages.
std::expected<double, FunctionError> read_number(const pdf::Document& document, const pdf::Object& value,
                                                 std::string_view key);
// An integral number of magnitude at most 9e15; none when absent.
std::expected<std::optional<std::int64_t>, FunctionError> read_optional_integer(const pdf::Document& document,
                                                                                const pdf::Dictionary& dict,
                                                                                std::string_view key);
std::expected<std::optional<std::vector<double>>, FunctionError> read_optional_number_array(
    const pdf::Document& document, const pdf::Dictionary& dict, std::string_view key);
// As the optional reader, with "missing /{}" when absent.
std::expected<std::vector<double>, FunctionError> read_required_number_array(const pdf::Document& document,
                                                                             const pdf::Dictionary& dict,
                                                                             std::string_view key);
// A non-empty even list as (min, max) pairs, min ≤ max.
std::expected<std::vector<NumberPair>, FunctionError> min_max_pairs(std::span<const double> numbers,
                                                                    std::string_view key);
// Pairs without checks; the caller has checked the count.
std::vector<NumberPair> pairs_from_numbers(std::span<const double> numbers);
// (0, size − 1) per input.
std::vector<NumberPair> default_encode(std::span<const std::uint64_t> sizes);
// `count` unsigned big-endian samples of `bits_per_sample` bits (1 to 32), most significant
// bit first, as one continuous bit string; only whole samples the data holds.
std::vector<double> unpack_samples(std::string_view data, unsigned bits_per_sample, std::uint64_t count);

}  // namespace folv::color::function
