// The checks of an SVG's XML text that the SVG parser does not make.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "folv/sheet/svg_error.hpp"

namespace folv::sheet {

// The parts of a font-family list, each without "!important", white space and quotes.
std::vector<std::string> split_font_families(std::string_view value);
bool is_generic_family(std::string_view family);
bool equals_ascii_ignoring_case(std::string_view a, std::string_view b);

// Image references and font families of the text; on success the first spread method
// other than pad of a gradient the drawing refers to, or empty.
std::expected<std::string, SvgError> check_svg_xml(const std::filesystem::path& path, const std::string& text);

}  // namespace folv::sheet
