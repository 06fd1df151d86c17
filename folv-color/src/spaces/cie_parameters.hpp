// The parameters of the CalGray, CalRGB, Lab and ICCBased families, registered in the space
// registry under keys made from their content.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "converter/conversion_caches.hpp"
#include "folv/color/convert_error.hpp"
#include "folv/pdf/document.hpp"
#include "profiles/profile_color_space.hpp"

namespace folv::color {

// Element 1 of a CalGray, CalRGB or Lab array: the key of its parameter set, such as
// "calgray:w=[1.0, 1.0, 1.0];g=1.0".
std::expected<std::string, ConvertError> parse_cie_parameters(ConversionCaches& caches, const pdf::Document& document,
                                                              std::string_view family, const pdf::Object& object);

struct IccBasedSpace {
  std::size_t channels;
  std::string digest;
};

// A profile of another class than the stream's /N says, or registered with another /N: the
// samples have /N components, and the stream's /Alternate describes them.
struct IccContradiction {
  std::size_t channels;  // /N
  std::string text;      // "ICC stream declares /N 1 but the profile is Rgb", …
};

// Element 1 of an ICCBased array: the embedded profile describes the space unless it
// contradicts /N. A profile is validated the first time its bytes are met.
std::expected<std::variant<IccBasedSpace, IccContradiction>, ConvertError> parse_icc_based(
    ConversionCaches& caches, const pdf::Document& document, const pdf::Object& object);

// The profile's data colour space, once its header, its signature and that Little CMS opens it
// are checked.
std::expected<ProfileColorSpace, ConvertError> icc_profile_class(std::string_view bytes);

}  // namespace folv::color
