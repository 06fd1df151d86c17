#include "svg/svg_xml.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include <pugixml.hpp>

#include "folv/sheet/svg/svg_load.hpp"
#include "svg/svg_features.hpp"

namespace folv::sheet {
namespace {

using Kind = SvgError::Kind;

// Bounds the XML tree: a drawing with more nodes is refused.
constexpr std::size_t kMaxXmlNodes = 1'000'000;

pugi::xml_attribute href_of(const pugi::xml_node& node) {
  for (pugi::xml_attribute attribute : node.attributes()) {
    if (local_name(attribute.name()) == "href") return attribute;
  }
  return {};
}

std::optional<std::string_view> font_family_of(pugi::xml_node node) {
  for (; node && node.type() == pugi::node_element; node = node.parent()) {
    if (auto family = style_declaration(node.attribute("style").value(), "font-family")) return family;
    if (pugi::xml_attribute attribute = node.attribute("font-family")) return std::string_view(attribute.value());
  }
  return std::nullopt;
}

// The id a paint value refers to: `url(#id)`, the id optionally quoted, white space
// allowed inside the parentheses; empty for colours, none and the like.
std::string_view paint_reference(std::string_view paint) {
  paint = trim(paint);
  if (!paint.starts_with("url(")) return {};
  std::string_view inner = paint.substr(4, paint.find(')') == std::string_view::npos ? 0 : paint.find(')') - 4);
  inner = trim(inner);
  if (!inner.empty() && (inner.front() == '\'' || inner.front() == '"')) {
    const char quote = inner.front();
    inner.remove_prefix(1);
    inner = inner.substr(0, inner.find(quote));
  }
  if (!inner.starts_with('#')) return {};
  return trim(inner.substr(1));
}

// The paints an element asks for, by attribute or style declaration.
void add_paint_references(const pugi::xml_node& node, std::vector<std::string>& ids) {
  const std::string_view style = node.attribute("style").value();
  for (const char* property : {"fill", "stroke"}) {
    if (std::string_view id = paint_reference(node.attribute(property).value()); !id.empty()) ids.emplace_back(id);
    if (auto value = style_declaration(style, property)) {
      if (std::string_view id = paint_reference(*value); !id.empty()) ids.emplace_back(id);
    }
  }
}

struct Gradient {
  std::string spread;  // empty when not set here
  std::string parent;  // the id its href names
};

// The spread of a gradient, inherited along its href chain.
std::string effective_spread(const std::map<std::string, Gradient, std::less<>>& gradients, std::string id) {
  for (int depth = 0; depth < 32; ++depth) {
    const auto found = gradients.find(id);
    if (found == gradients.end()) return {};
    if (!found->second.spread.empty()) return found->second.spread;
    id = found->second.parent;
  }
  return {};
}

}  // namespace

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f");
  return text.substr(first, last - first + 1);
}

std::string_view local_name(std::string_view name) {
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::optional<std::filesystem::path> image_file(const std::optional<std::filesystem::path>& folder,
                                                std::string_view reference) {
  const std::string_view value = trim(reference);
  if (!folder || value.empty() || value.front() == '/') return std::nullopt;
  // Any scheme (http:, file:, …) is an address, not a file beside the SVG.
  const auto colon = value.find(':');
  if (colon != std::string_view::npos && value.find('/') > colon) return std::nullopt;
  std::error_code error;
  const auto base = std::filesystem::canonical(*folder, error);
  if (error) return std::nullopt;
  auto target = std::filesystem::canonical(base / std::filesystem::path(value), error);
  if (error || !std::filesystem::is_regular_file(target, error)) return std::nullopt;
  const auto [end, unused] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
  if (end != base.end()) return std::nullopt;
  return target;
}

std::optional<std::string_view> style_declaration(std::string_view style, std::string_view property) {
  while (!style.empty()) {
    const auto end = style.find(';');
    std::string_view declaration = style.substr(0, end);
    const auto colon = declaration.find(':');
    if (colon != std::string_view::npos && trim(declaration.substr(0, colon)) == property) {
      return declaration.substr(colon + 1);
    }
    if (end == std::string_view::npos) break;
    style.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::vector<std::string_view> style_sheet_values(std::string_view css, std::string_view property) {
  std::vector<std::string_view> values;
  for (auto at = css.find(property); at != std::string_view::npos; at = css.find(property, at + property.size())) {
    std::size_t pos = at + property.size();
    while (pos < css.size() && std::string_view(" \t\r\n\f").find(css[pos]) != std::string_view::npos) ++pos;
    if (pos >= css.size() || css[pos] != ':') continue;
    const std::size_t start = pos + 1;
    const std::size_t end = css.find_first_of(";}", start);
    values.push_back(css.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
  }
  return values;
}

std::vector<std::string> split_font_families(std::string_view value) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto comma = value.find(',', start);
    std::string part(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    for (auto at = part.find("!important"); at != std::string::npos; at = part.find("!important")) part.erase(at, 10);
    std::string_view trimmed = trim(part);
    while (!trimmed.empty() && (trimmed.front() == '\'' || trimmed.front() == '"')) trimmed.remove_prefix(1);
    while (!trimmed.empty() && (trimmed.back() == '\'' || trimmed.back() == '"')) trimmed.remove_suffix(1);
    parts.emplace_back(trim(trimmed));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

bool is_generic_family(std::string_view family) {
  for (std::string_view generic : {"serif", "sans-serif", "cursive", "fantasy", "monospace"}) {
    if (equals_ascii_ignoring_case(family, generic)) return true;
  }
  return false;
}

std::expected<SvgXmlFacts, SvgError> check_svg_xml(const std::filesystem::path& path,
                                                  const std::optional<std::filesystem::path>& folder,
                                                  const std::string& text) {
  pugi::xml_document document;
  // Neither DTDs nor entities beyond the predefined ones are read or expanded.
  const pugi::xml_parse_result parsed =
      document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) return std::unexpected(SvgError(Kind::Parse, path, parsed.description()));

  std::size_t count = 0;
  bool has_text = false;
  std::vector<pugi::xml_node> styles;
  std::map<std::string, Gradient, std::less<>> gradients;
  std::vector<std::string> paints;  // the ids that fills and strokes refer to, in document order
  std::string text_characters;
  std::vector<LanguageTest> language_tests;
  for (pugi::xml_node node = document.first_child(); node;) {
    if (++count > kMaxXmlNodes) {
      return std::unexpected(SvgError(Kind::Parse, path, "the document has more than 1000000 XML nodes"));
    }
    if (node.type() == pugi::node_element) {
      add_paint_references(node, paints);
      if (pugi::xml_attribute language = node.attribute("systemLanguage")) {
        language_tests.push_back({static_cast<std::size_t>(node.offset_debug()), names_english(language.value())});
      }
      const std::string_view name = local_name(node.name());
      if (name == "image") {
        pugi::xml_attribute href = href_of(node);
        if (href && !trim(href.value()).starts_with("data:") && !image_file(folder, href.value())) {
          return std::unexpected(SvgError(Kind::ExternalImage, path, href.value()));
        }
      } else if (name == "text") {
        has_text = true;
        for (pugi::xml_node inner = node; inner;) {
          if (inner.type() == pugi::node_element) {
            if (auto family = font_family_of(inner)) {
              if (auto ok = check_font_families(path, *family); !ok) return std::unexpected(std::move(ok.error()));
            }
          } else if (inner.type() == pugi::node_pcdata || inner.type() == pugi::node_cdata) {
            text_characters += inner.value();
          }
          if (inner.first_child()) {
            inner = inner.first_child();
            continue;
          }
          while (inner != node && !inner.next_sibling()) inner = inner.parent();
          inner = inner == node ? pugi::xml_node() : inner.next_sibling();
        }
      } else if (name == "style") {
        styles.push_back(node);
      } else if (name == "linearGradient" || name == "radialGradient") {
        std::string parent = href_of(node).value();
        if (parent.starts_with('#')) parent.erase(0, 1);
        gradients[node.attribute("id").value()] = Gradient{node.attribute("spreadMethod").value(), parent};
      }
    }
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && !node.next_sibling()) node = node.parent();
    if (node) node = node.next_sibling();
  }
  for (const pugi::xml_node& style : styles) {
    const pugi::xml_node first = style.first_child();
    if (first.type() != pugi::node_pcdata && first.type() != pugi::node_cdata) continue;
    if (has_text) {
      for (std::string_view value : style_sheet_values(first.value(), "font-family")) {
        if (auto ok = check_font_families(path, value); !ok) return std::unexpected(std::move(ok.error()));
      }
    }
    for (const char* property : {"fill", "stroke"}) {
      for (std::string_view value : style_sheet_values(first.value(), property)) {
        if (std::string_view id = paint_reference(value); !id.empty()) paints.emplace_back(id);
      }
    }
  }
  SvgXmlFacts facts;
  const pugi::xml_node root = document.document_element();
  facts.width = root.attribute("width").value();
  facts.height = root.attribute("height").value();
  facts.text = std::move(text_characters);
  facts.has_text = has_text;
  facts.language_tests = std::move(language_tests);
  facts.drawn_otherwise = features_drawn_otherwise(document);
  // A gradient counts when a fill or a stroke uses it as its paint.
  for (const std::string& id : paints) {
    const std::string spread = effective_spread(gradients, id);
    if (spread == "reflect" || spread == "repeat") {
      facts.unsupported_spread = spread;
      break;
    }
  }
  return facts;
}

}  // namespace folv::sheet
