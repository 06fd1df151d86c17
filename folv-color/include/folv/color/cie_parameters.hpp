// The parameters of the CalGray, CalRGB, Lab and ICCBased families, registered in the space
// registry under keys made from their content.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "folv/color/conversion_caches.hpp"
#include "folv/color/convert_error.hpp"
#include "folv/pdf/document.hpp"

namespace folv::color {

// Element 1 of a CalGray, CalRGB or Lab array: the key of its parameter set, such as
// "calgray:w=[1.0, 1.0, 1.0];g=1.0".
std::expected<std::string, ConvertError> parse_cie_parameters(ConversionCaches& caches, const pdf::Document& document,
                                                              std::string_view family, const pdf::Object& object);

struct IccBasedSpace {
  std::size_t channels;
  std::string digest;
};

// Element 1 of an ICCBased array: the embedded profile describes the space; /Alternate is not
// read. A profile is validated the first time its bytes are met.
std::expected<IccBasedSpace, ConvertError> parse_icc_based(ConversionCaches& caches, const pdf::Document& document,
                                                           const pdf::Object& object);

// The header, the signature, that Little CMS opens it, and a class matching N.
std::expected<void, ConvertError> validate_icc_profile(std::string_view bytes, std::size_t channels);

}  // namespace folv::color
