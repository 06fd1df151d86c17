// Reading colour-space objects, each failure worded with a context text.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folv/color/convert_error.hpp"
#include "folv/pdf/document.hpp"

namespace folv::color::color_space {

// The object at the end of any chain of references.
std::expected<const pdf::Object*, ConvertError> resolve_object(const pdf::Document& document,
                                                               const pdf::Object& object);
// A name's bytes as UTF-8, invalid sequences replaced by U+FFFD.
std::expected<std::string, ConvertError> read_name(const pdf::Document& document, const pdf::Object& object,
                                                   std::string_view context);
std::expected<double, ConvertError> read_number(const pdf::Document& document, const pdf::Object& object,
                                                std::string_view context);
std::expected<std::vector<double>, ConvertError> read_number_array(const pdf::Document& document,
                                                                   const pdf::Object& object, std::string_view context);
// The parameter dictionary of a CIE-based family.
std::expected<const pdf::Dictionary*, ConvertError> read_param_dict(const pdf::Document& document,
                                                                    const pdf::Object& object, std::string_view family);
std::expected<std::shared_ptr<const std::string>, ConvertError> read_stream_bytes(const pdf::Document& document,
                                                                                  const pdf::Stream& stream,
                                                                                  std::string_view context);
std::expected<void, ConvertError> check_array_length(std::size_t length, std::size_t min, std::size_t max,
                                                     std::string_view family);

// Exactly three numbers.
std::expected<std::array<double, 3>, ConvertError> read_number_triple(const pdf::Document& document,
                                                                      const pdf::Object& object,
                                                                      std::string_view label);
// The CalRGB /Gamma and /Matrix and the Lab /Range of a parameter dictionary; none when absent.
std::expected<std::optional<std::array<double, 3>>, ConvertError> read_calrgb_gamma(const pdf::Document& document,
                                                                                    const pdf::Dictionary& dict);
std::expected<std::optional<std::array<double, 9>>, ConvertError> read_calrgb_matrix(const pdf::Document& document,
                                                                                     const pdf::Dictionary& dict);
std::expected<std::optional<std::array<double, 4>>, ConvertError> read_lab_range(const pdf::Document& document,
                                                                                 const pdf::Dictionary& dict);
// The entries of a DeviceN /Names array as texts, in order.
std::expected<std::vector<std::string>, ConvertError> devicen_colorant_names(const pdf::Document& document,
                                                                             const pdf::Array& entries);

}  // namespace folv::color::color_space
