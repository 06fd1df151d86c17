#include "svg/svg_inline_images.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "images/image_decoders.hpp"
#include "svg/svg_xml.hpp"

namespace folv::sheet {
namespace {

// Drawings inside drawings are written inline this many levels deep at most, and this
// many bytes of them in all: a file placed many times is written in as many times.
constexpr int kMaxDepth = 8;
constexpr std::size_t kMaxInlinedBytes = std::size_t{64} << 20;

constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";

// The text is read keeping every character a renderer would see: white space between
// elements (it separates words of text), the declaration, the doctype and comments.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration |
                                   pugi::parse_doctype | pugi::parse_comments | pugi::parse_pi;

// The inherited properties at their initial values: a drawing placed as an image inherits
// nothing from the document around it.
constexpr std::pair<std::string_view, std::string_view> kInitialValues[] = {
    {"fill", "black"},
    {"fill-opacity", "1"},
    {"fill-rule", "nonzero"},
    {"stroke", "none"},
    {"stroke-opacity", "1"},
    {"stroke-width", "1"},
    {"stroke-linecap", "butt"},
    {"stroke-linejoin", "miter"},
    {"stroke-miterlimit", "4"},
    {"stroke-dasharray", "none"},
    {"stroke-dashoffset", "0"},
    {"clip-rule", "nonzero"},
    {"color", "black"},
    {"visibility", "visible"},
    {"marker-start", "none"},
    {"marker-mid", "none"},
    {"marker-end", "none"},
    {"paint-order", "normal"},
    {"color-interpolation", "sRGB"},
    {"color-interpolation-filters", "linearRGB"},
    {"shape-rendering", "auto"},
    {"font-size", "12"},
};

// What an image may carry and still be written as a nested svg: its viewport, its
// reference, and what applies to the element as a whole.
bool image_attribute_kept(std::string_view name) {
  for (std::string_view kept : {"x", "y", "width", "height", "href", "xlink:href", "preserveAspectRatio", "transform",
                                "opacity", "id"}) {
    if (name == kept) return true;
  }
  return false;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || hex_value(text[i + 1]) < 0 || hex_value(text[i + 2]) < 0) return std::nullopt;
    out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
    i += 2;
  }
  return out;
}

// Base64 with white space between the characters and optional padding.
std::optional<std::string> base64_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned bits = 0;
  int count = 0;
  bool padded = false;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') continue;
    if (c == '=') {
      padded = true;
      continue;
    }
    const int value = base64_value(c);
    if (value < 0 || padded) return std::nullopt;
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  if (count >= 6) return std::nullopt;
  return out;
}

// The bytes of a data: URI whose media type is an SVG drawing; none for any other.
std::optional<std::string> svg_data(std::string_view uri) {
  uri = trim(uri);
  if (!uri.starts_with("data:")) return std::nullopt;
  const auto comma = uri.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view header = uri.substr(5, comma - 5);
  const std::string_view payload = uri.substr(comma + 1);
  bool base64 = false;
  bool svg = false;
  for (bool first = true; !header.empty() || first; first = false) {
    const auto semicolon = header.find(';');
    const std::string_view part = trim(header.substr(0, semicolon));
    if (first) {
      svg = equals_ascii_ignoring_case(part, "image/svg+xml");
    } else if (equals_ascii_ignoring_case(part, "base64")) {
      base64 = true;
    }
    header = semicolon == std::string_view::npos ? std::string_view() : header.substr(semicolon + 1);
  }
  if (!svg) return std::nullopt;
  return base64 ? base64_decoded(payload) : percent_decoded(payload);
}

// A length in CSS pixels: a number, optionally followed by "px".
std::optional<double> pixels(std::string_view text) {
  text = trim(text);
  if (text.ends_with("px")) text.remove_suffix(2);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !(value > 0) || value > 1e9) return std::nullopt;
  return value;
}

template <typename Visit>
void for_each_element(pugi::xml_node root, Visit&& visit) {
  for (pugi::xml_node node = root; node;) {
    if (node.type() == pugi::node_element) visit(node);
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && node != root && !node.next_sibling()) node = node.parent();
    if (!node || node == root) break;
    node = node.next_sibling();
  }
}

// Where the id named by the "url(" at `at` starts, after its "#"; none when it refers to
// anything but an element of the same document.
std::optional<std::size_t> local_reference(std::string_view value, std::size_t at) {
  std::size_t i = at + 4;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\'' || value[i] == '"')) ++i;
  if (i >= value.size() || value[i] != '#') return std::nullopt;
  return i + 1;
}

// Whether `value` refers through url(…) to anything but an element of its own document.
bool refers_outside(std::string_view value) {
  for (auto at = value.find("url("); at != std::string_view::npos; at = value.find("url(", at + 4)) {
    if (!local_reference(value, at)) return true;
  }
  return false;
}

// What makes a drawing read otherwise once inside another: a style sheet reaches across
// the whole document, text asks for fonts the font check has not seen, and a reference to
// a file would be resolved beside the outer drawing.
bool keeps_apart(const pugi::xml_node& root) {
  bool apart = false;
  for_each_element(root, [&](const pugi::xml_node& node) {
    const std::string_view name = local_name(node.name());
    if (name == "style" || name == "text") apart = true;
    for (pugi::xml_attribute attribute : node.attributes()) {
      const std::string_view value = trim(attribute.value());
      if (local_name(attribute.name()) == "href" && !value.starts_with('#') && !value.starts_with("data:")) {
        apart = true;
      }
      if (refers_outside(value)) apart = true;
    }
  });
  return apart;
}

// The four numbers of a viewBox.
std::optional<std::array<double, 4>> view_box(std::string_view text) {
  std::array<double, 4> box{};
  for (double& value : box) {
    const auto start = text.find_first_not_of(" \t\r\n,");
    if (start == std::string_view::npos) return std::nullopt;
    text.remove_prefix(start);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  }
  if (!trim(text).empty()) return std::nullopt;
  return box;
}

// The drawing's own size in CSS pixels, where its content fills that size as it would
// as a picture of it: a viewBox, if any, of the same proportions, and no overflow asked for.
std::optional<std::pair<double, double>> own_size(const pugi::xml_node& root) {
  const auto width = pixels(root.attribute("width").value());
  const auto height = pixels(root.attribute("height").value());
  if (!width || !height || root.attribute("overflow") ||
      std::string_view(root.attribute("style").value()).find("overflow") != std::string_view::npos) {
    return std::nullopt;
  }
  if (pugi::xml_attribute box_text = root.attribute("viewBox")) {
    const auto box = view_box(box_text.value());
    if (!box || !((*box)[2] > 0 && (*box)[3] > 0)) return std::nullopt;
    if (std::abs((*box)[2] * *height - (*box)[3] * *width) > 1e-9 * (*box)[2] * *height) return std::nullopt;
  }
  return std::pair{*width, *height};
}

bool is_name_char(char c) {
  return c != '"' && c != '\'' && c != ')' && c != '(' && c != ' ' && c != '\t' && c != '\r' && c != '\n' &&
         c != ',' && c != ';';
}

// `value` with each reference "#id" inside url(…), and the whole of an href "#id",
// renamed through `names`.
std::string renamed(std::string_view attribute, std::string_view value,
                    const std::map<std::string, std::string, std::less<>>& names) {
  if (local_name(attribute) == "href") {
    const std::string_view target = trim(value);
    if (target.starts_with('#')) {
      if (const auto found = names.find(target.substr(1)); found != names.end()) return "#" + found->second;
    }
    return std::string(value);
  }
  std::string out;
  std::size_t copied = 0;
  for (auto at = value.find("url("); at != std::string_view::npos; at = value.find("url(", at + 4)) {
    const auto start = local_reference(value, at);
    if (!start) continue;
    std::size_t i = *start;
    while (i < value.size() && is_name_char(value[i])) ++i;
    const auto found = names.find(value.substr(*start, i - *start));
    if (found == names.end()) continue;
    out.append(value.substr(copied, *start - copied));
    out += found->second;
    copied = i;
  }
  out.append(value.substr(copied));
  return out;
}

std::string saved(const pugi::xml_document& document) {
  std::ostringstream out;
  document.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return std::move(out).str();
}

class Inliner {
 public:
  Inliner(const std::optional<std::filesystem::path>& folder, std::set<std::string>& ids)
      : folder_(folder), ids_(ids) {}

  // The text of `text` with its drawings inlined; none when nothing was.
  std::optional<std::string> run(std::string_view text, int depth) {
    if (depth > kMaxDepth || text.find("<!ENTITY") != std::string_view::npos) return std::nullopt;
    pugi::xml_document document;
    if (!document.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8)) return std::nullopt;
    std::vector<pugi::xml_node> images;
    bool style_sheet = false;
    for_each_element(document.document_element(), [&](const pugi::xml_node& node) {
      const std::string_view name = node.name();
      if (local_name(name) == "style") style_sheet = true;
      if (name == "image") images.push_back(node);
      if (depth == 0) {
        if (const char* id = node.attribute("id").value(); *id != '\0') ids_.insert(id);
      }
    });
    if (style_sheet) return std::nullopt;
    bool changed = false;
    for (pugi::xml_node image : images) changed = inline_image(image, depth) || changed;
    if (!changed) return std::nullopt;
    return saved(document);
  }

 private:
  bool inline_image(pugi::xml_node image, int depth) {
    if (image.parent().type() != pugi::node_element) return false;
    for (pugi::xml_node up = image.parent(); up; up = up.parent()) {
      const std::string_view name = local_name(up.name());
      if (name == "clipPath" || name == "text") return false;
    }
    std::optional<std::string> data;
    for (pugi::xml_attribute attribute : image.attributes()) {
      if (!image_attribute_kept(attribute.name())) return false;
      if (local_name(attribute.name()) == "href") {
        // Of href and xlink:href the first one is not always the one drawn.
        if (data) return false;
        data = depth == 0 ? placed_data(attribute.value()) : svg_data(attribute.value());
        if (!data) return false;
      }
    }
    const auto width = image.attribute("width");
    const auto height = image.attribute("height");
    if (!data || !width || !height) return false;
    if (data->size() > budget_) return false;
    std::string inner_text = run(*data, depth + 1).value_or(std::move(*data));
    if (inner_text.size() > budget_) return false;
    if (inner_text.find("<!ENTITY") != std::string::npos) return false;
    pugi::xml_document inner;
    if (!inner.load_buffer(inner_text.data(), inner_text.size(), kParseOptions, pugi::encoding_utf8)) return false;
    pugi::xml_node root = inner.document_element();
    if (std::string_view(root.name()) != "svg" || std::string_view(root.attribute("xmlns").value()) != kSvgNamespace ||
        keeps_apart(root)) {
      return false;
    }
    const auto size = own_size(root);
    if (!size) return false;

    rename_ids(root);
    // The drawing at its own size, in a viewport of the image's box and alignment.
    pugi::xml_node group = image.parent().insert_child_before("g", image);
    for (const char* name : {"id", "transform", "opacity"}) {
      if (pugi::xml_attribute attribute = image.attribute(name)) group.append_attribute(name) = attribute.value();
    }
    pugi::xml_node viewport = group.append_child("svg");
    for (const char* name : {"x", "y", "width", "height", "preserveAspectRatio"}) {
      if (pugi::xml_attribute attribute = image.attribute(name)) viewport.append_attribute(name) = attribute.value();
    }
    viewport.append_attribute("viewBox") = fmt::format("0 0 {} {}", size->first, size->second).c_str();
    for (const auto& [property, value] : kInitialValues) {
      viewport.append_attribute(std::string(property).c_str()) = std::string(value).c_str();
    }
    pugi::xml_node drawing = viewport.append_copy(root);
    drawing.remove_attribute("x");
    drawing.remove_attribute("y");
    drawing.attribute("width") = fmt::format("{}", size->first).c_str();
    drawing.attribute("height") = fmt::format("{}", size->second).c_str();
    image.parent().remove_child(image);
    budget_ -= inner_text.size();
    return true;
  }

  // The bytes an image of the document refers to: its data: URI's or its file's.
  std::optional<std::string> placed_data(std::string_view reference) const {
    if (trim(reference).starts_with("data:")) return svg_data(reference);
    const auto file = image_file(folder_, reference);
    if (!file) return std::nullopt;
    auto bytes = read_file_bytes(*file);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  }

  // Every id of the drawing renamed apart from the ids of the document, with the
  // references to it.
  void rename_ids(pugi::xml_node root) {
    std::map<std::string, std::string, std::less<>> names;
    for_each_element(root, [&](const pugi::xml_node& node) {
      const std::string id = node.attribute("id").value();
      if (id.empty() || names.contains(id)) return;
      std::string fresh;
      do {
        fresh = fmt::format("image{}-{}", ++count_, id);
      } while (ids_.contains(fresh));
      ids_.insert(fresh);
      names.emplace(id, std::move(fresh));
    });
    if (names.empty()) return;
    for_each_element(root, [&](pugi::xml_node node) {
      for (pugi::xml_attribute attribute : node.attributes()) {
        if (std::string_view(attribute.name()) == "id") {
          if (const auto found = names.find(attribute.value()); found != names.end()) {
            attribute = found->second.c_str();
          }
        } else {
          attribute = renamed(attribute.name(), attribute.value(), names).c_str();
        }
      }
    });
  }

  const std::optional<std::filesystem::path>& folder_;
  std::set<std::string>& ids_;
  std::size_t budget_ = kMaxInlinedBytes;
  int count_ = 0;
};

}  // namespace

std::optional<std::string> inline_svg_images(std::string_view text,
                                             const std::optional<std::filesystem::path>& folder) {
  // Most drawings place no drawing: they are not read a second time.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const auto names = [&](std::string_view part) { return !std::ranges::search(text, part, {}, lower).empty(); };
  if (!names("image/svg+xml") && !(folder && names(".svg"))) return std::nullopt;
  std::set<std::string> ids;
  return Inliner(folder, ids).run(text, 0);
}

}  // namespace folv::sheet
