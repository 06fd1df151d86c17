// The checks of an SVG's XML text that the SVG parser does not make.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folv/sheet/svg/svg_error.hpp"
#include "svg/svg_language.hpp"

namespace folv::sheet {

// `text` without the XML white space around it.
std::string_view trim(std::string_view text);
// An element's or attribute's name without its namespace prefix.
std::string_view local_name(std::string_view name);

// The file an image reference names: a relative path to a regular file inside `folder`
// once symbolic links and ".." are resolved; none for any other reference.
std::optional<std::filesystem::path> image_file(const std::optional<std::filesystem::path>& folder,
                                                std::string_view reference);

// The parts of a font-family list, each without "!important", white space and quotes.
std::vector<std::string> split_font_families(std::string_view value);
bool is_generic_family(std::string_view family);
bool equals_ascii_ignoring_case(std::string_view a, std::string_view b);

// The value of the first declaration of `property` in a style attribute, if it has one.
std::optional<std::string_view> style_declaration(std::string_view style, std::string_view property);
// Every value of `property` in the text of a style sheet: after the name, optional white
// space and a colon, up to the next ";" or "}".
std::vector<std::string_view> style_sheet_values(std::string_view css, std::string_view property);

// What the checks of the XML text found that loading needs further.
struct SvgXmlFacts {
  // The first spread method other than pad of a gradient that a fill or stroke uses.
  std::string unsupported_spread;
  // The root element's width and height attributes as written; empty when absent.
  std::string width;
  std::string height;
  // The character data of the text elements, joined: what the drawing sets in fonts.
  std::string text;
  // Whether the drawing has a text element.
  bool has_text = false;
  // The elements with a systemLanguage attribute, in document order.
  std::vector<LanguageTest> language_tests;
  // The features the drawing uses that the renderer draws otherwise than SVG defines.
  std::vector<std::string> drawn_otherwise;
};

// Image references and font families of the text. Messages name `path`; relative image
// references resolve against `folder` (none: every one fails).
std::expected<SvgXmlFacts, SvgError> check_svg_xml(const std::filesystem::path& path,
                                                  const std::optional<std::filesystem::path>& folder,
                                                  const std::string& text);

}  // namespace folv::sheet
