/*
 * Walks a parsed SVG document once and lists by name the features it uses out of a fixed set. Each
 * element sets flags in one shared array, from its attributes, its inline style and, for a style
 * element, the text of the sheet. Flags are only ever set, so the order of elements does not
 * affect the result. Square caps on zero-length subpaths may be split between an element and a
 * sheet, so that pair is joined after the walk.
 */
#include "svg/svg_features.hpp"

#include <array>
#include <string_view>

#include "svg/svg_path_data.hpp"
#include "svg/svg_xml.hpp"

namespace folv::sheet {
namespace {

// The values index both Found and kFeatureNames, and their order is the order of the reported
// names. kFeatureCount has to stay last, since it sizes both arrays.
enum Feature : std::size_t {
  TransformOrigin,
  ClipOnClipPath,
  ClipShape,
  RelativeUnits,
  ContextPaint,
  GradientHref,
  UseSize,
  ClipProperty,
  PatternViewBox,
  SvgImage,
  SquareCapDots,
  kFeatureCount,
};

// A new Feature needs its name at the same position here. A name left out still compiles and
// leaves an empty entry at the end.
constexpr std::array<std::string_view, kFeatureCount> kFeatureNames = {
    "transform-origin",
    "a clip-path on a clipPath",
    "a CSS shape (circle(), inset(), …) as clip-path",
    "the CSS units vw, vh, vmin, vmax, rem, ch or Q",
    "context-fill or context-stroke",
    "gradient attributes inherited through href",
    "width or height on a use element",
    "the CSS clip property",
    "a viewBox on a pattern",
    "an SVG drawing placed as an image that is not drawn inline",
    "zero-length subpaths with square caps",
};

using Found = std::array<bool, kFeatureCount>;

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A number written with one of the units that the renderer does not resolve.
bool has_relative_unit(std::string_view value) {
  constexpr std::string_view kUnits[] = {"vmin", "vmax", "rem", "vw", "vh", "ch", "Q"};
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!is_digit(value[i])) continue;
    // The number must start a token: not part of a name such as an id.
    std::size_t start = i;
    while (start > 0 && (is_digit(value[start - 1]) || value[start - 1] == '.')) --start;
    // Digits inside a name are no length: in "url(#p5vh)" the 5 follows the letter p, so it is
    // skipped although "vh" comes next.
    if (start > 0 && (is_letter(value[start - 1]) || value[start - 1] == '#' || value[start - 1] == '_')) {
      while (i + 1 < value.size() && is_digit(value[i + 1])) ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < value.size() && (is_digit(value[end]) || value[end] == '.')) ++end;
    for (std::string_view unit : kUnits) {
      // The unit must end where its letters end. In "1.5vw" the number ends at index 3, "vw"
      // follows and the text is over, so it matches; "5vwx" does not.
      if (value.substr(end, unit.size()) == unit &&
          (end + unit.size() == value.size() || !is_letter(value[end + unit.size()]))) {
        return true;
      }
    }
    // The loop's own increment then resumes right after the number, so later numbers in the same
    // value are tested too.
    i = end - 1;
  }
  return false;
}

// Only the start of the value counts, after white space, so a reference such as "url(#circle)" is
// not a shape.
bool is_shape(std::string_view value) {
  const auto first = value.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return false;
  value.remove_prefix(first);
  for (std::string_view shape : {"circle(", "ellipse(", "inset(", "polygon(", "path("}) {
    if (value.starts_with(shape)) return true;
  }
  return false;
}

bool is_context_paint(std::string_view value) {
  // The keyword may stand anywhere, which also lets note_element pass in a whole style sheet.
  return value.find("context-fill") != std::string_view::npos || value.find("context-stroke") != std::string_view::npos;
}

// A property's value as an attribute or as a declaration of the element's style.
std::optional<std::string_view> property(const pugi::xml_node& node, std::string_view name) {
  // The inline style is asked first because in CSS its declarations win over presentation
  // attributes.
  if (auto declared = style_declaration(node.attribute("style").value(), name)) return declared;
  for (pugi::xml_attribute attribute : node.attributes()) {
    // An attribute that is present but empty still yields a value; only a missing one gives none.
    if (std::string_view(attribute.name()) == name) return std::string_view(attribute.value());
  }
  return std::nullopt;
}

// The stroke-linecap the element strokes with: its own or the nearest ancestor's.
std::string_view line_cap(pugi::xml_node node) {
  // The climb ends at the document node, which is not an element, and then the initial value
  // "butt" applies. Caps set by a style sheet are not seen here; Seen covers them.
  for (; node && node.type() == pugi::node_element; node = node.parent()) {
    if (auto cap = property(node, "stroke-linecap")) return trim(*cap);
  }
  return "butt";
}

// A path with a subpath of zero length, or a line of zero length.
bool has_zero_length(const pugi::xml_node& node, std::string_view name) {
  if (name == "path") return has_zero_length_subpath(node.attribute("d").value());
  // Coordinates are compared as text, with a missing one read as "0", so a line with no
  // coordinates at all has zero length.
  return name == "line" &&
         std::string_view(node.attribute("x1").as_string("0")) == node.attribute("x2").as_string("0") &&
         std::string_view(node.attribute("y1").as_string("0")) == node.attribute("y2").as_string("0");
}

// What the walk has seen of the parts of a feature that may stand apart: a style sheet's
// rules reach elements by selectors, which are not matched here.
struct Seen {
  // Set whatever the element's own cap is, since a sheet may still make it square.
  bool zero_length = false;
  bool sheet_square_cap = false;
};

void note_element(const pugi::xml_node& node, Found& found, Seen& seen) {
  const std::string_view name = local_name(node.name());
  if (property(node, "transform-origin")) found[TransformOrigin] = true;
  if (auto clip = property(node, "clip-path")) {
    if (name == "clipPath") found[ClipOnClipPath] = true;
    if (is_shape(*clip)) found[ClipShape] = true;
  }
  if (property(node, "clip")) found[ClipProperty] = true;
  for (const char* paint : {"fill", "stroke"}) {
    if (auto value = property(node, paint); value && is_context_paint(*value)) found[ContextPaint] = true;
  }
  for (pugi::xml_attribute attribute : node.attributes()) {
    const std::string_view key = local_name(attribute.name());
    if (key == "href" && name == "image") {
      const std::string_view target = attribute.value();
      if (target.find("image/svg+xml") != std::string_view::npos || target.ends_with(".svg") ||
          target.ends_with(".svgz")) {
        found[SvgImage] = true;
      }
    }
    // This and the image test above read href, so they must come before the skip below.
    if (key == "href" && (name == "linearGradient" || name == "radialGradient")) found[GradientHref] = true;
    // These values hold names, references or coordinates, not lengths. In the path data "M0 5Q9 9"
    // the "5Q" would otherwise pass for a length in the unit Q.
    if (key == "id" || key == "class" || key == "href" || key == "d" || key == "points") continue;
    if (has_relative_unit(attribute.value())) found[RelativeUnits] = true;
  }
  if (name == "use" && (node.attribute("width") || node.attribute("height"))) found[UseSize] = true;
  if (name == "pattern" && node.attribute("viewBox")) found[PatternViewBox] = true;
  if (has_zero_length(node, name)) {
    seen.zero_length = true;
    if (line_cap(node) == "square") found[SquareCapDots] = true;
  }
  if (name == "style") {
    const std::string_view css = node.child_value();
    // property() sees only the element's own attributes, so sheets are searched separately. A
    // declaration counts whichever elements its selector would reach.
    if (!style_sheet_values(css, "transform-origin").empty()) found[TransformOrigin] = true;
    if (!style_sheet_values(css, "clip").empty()) found[ClipProperty] = true;
    for (std::string_view clip : style_sheet_values(css, "clip-path")) {
      if (is_shape(clip)) found[ClipShape] = true;
    }
    if (is_context_paint(css)) found[ContextPaint] = true;
    for (std::string_view cap : style_sheet_values(css, "stroke-linecap")) {
      // Testing the start also accepts a value with more behind it, such as "square !important".
      if (trim(cap).starts_with("square")) seen.sheet_square_cap = true;
    }
    if (has_relative_unit(css)) found[RelativeUnits] = true;
  }
}

}  // namespace

std::vector<std::string> features_drawn_otherwise(const pugi::xml_document& document) {
  // The braces start every flag at false; without them the array would hold indeterminate values.
  Found found{};
  Seen seen;
  // Goes through the tree in document order without recursion, so deep nesting uses no call stack.
  // After a leaf it climbs to the nearest node with a next sibling; climbing past the document
  // gives a null node, which ends the loop. An empty document never enters it.
  for (pugi::xml_node node = document.first_child(); node;) {
    if (node.type() == pugi::node_element) note_element(node, found, seen);
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && !node.next_sibling()) node = node.parent();
    if (node) node = node.next_sibling();
  }
  // Has to wait for the end of the walk, as the style element may come before or after the
  // zero-length shape. It reports the feature even if the square-cap rule is meant for other
  // elements.
  if (seen.zero_length && seen.sheet_square_cap) found[SquareCapDots] = true;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < kFeatureCount; ++i) {
    if (found[i]) names.emplace_back(kFeatureNames[i]);
  }
  return names;
}

}  // namespace folv::sheet
