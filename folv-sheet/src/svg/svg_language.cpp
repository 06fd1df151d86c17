/*
 * Rewrites systemLanguage attributes in SVG text so that their outcome no longer hangs on the
 * locale the parser sees. names_english judges one attribute value; with_language_decided takes
 * such verdicts together with element offsets, finds each attribute by a small scan of the start
 * tag, and copies the text around it into a new string.
 */
#include "svg/svg_language.hpp"

#include "svg/svg_xml.hpp"

namespace folv::sheet {
namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed_tag(std::string_view text) {
  while (!text.empty() && is_xml_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_xml_space(text.back())) text.remove_suffix(1);
  return text;
}

// Where the attribute `name` of the start tag at `at` lies: from its name to just past
// its closing quote; npos when the tag has none.
std::pair<std::size_t, std::size_t> attribute_span(std::string_view text, std::size_t at, std::string_view name) {
  constexpr std::pair none{std::string_view::npos, std::string_view::npos};
  if (at < text.size() && text[at] == '<') ++at;
  while (at < text.size() && !is_xml_space(text[at]) && text[at] != '>' && text[at] != '/') ++at;
  for (;;) {
    while (at < text.size() && is_xml_space(text[at])) ++at;
    if (at >= text.size() || text[at] == '>' || text[at] == '/') return none;
    const std::size_t start = at;
    while (at < text.size() && !is_xml_space(text[at]) && text[at] != '=') ++at;
    const std::string_view attribute = text.substr(start, at - start);
    while (at < text.size() && is_xml_space(text[at])) ++at;
    if (at >= text.size() || text[at] != '=') return none;
    ++at;
    while (at < text.size() && is_xml_space(text[at])) ++at;
    if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return none;
    // The quoted value is skipped whole, so a bracket, a slash or the wanted name inside another
    // attribute's value is not taken for markup.
    const std::size_t close = text.find(text[at], at + 1);
    if (close == std::string_view::npos) return none;
    at = close + 1;
    if (attribute == name) return {start, at};
  }
}

}  // namespace

bool names_english(std::string_view value) {
  while (true) {
    const auto comma = value.find(',');
    const std::string_view tag = trimmed_tag(value.substr(0, comma));
    // The third character must be a hyphen if there is one: "fr, en-GB" passes on its second
    // entry, while "eng" fails.
    if (tag.size() >= 2 && equals_ascii_ignoring_case(tag.substr(0, 2), "en") && (tag.size() == 2 || tag[2] == '-')) {
      return true;
    }
    if (comma == std::string_view::npos) return false;
    value.remove_prefix(comma + 1);
  }
}

std::string with_language_decided(std::string_view text, const std::vector<LanguageTest>& tests) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (const LanguageTest& test : tests) {
    const auto [start, end] = attribute_span(text, test.element, "systemLanguage");
    // An attribute starting before the copied end was already handled, so a repeated element is
    // skipped and no text is copied twice.
    if (start == std::string_view::npos || start < copied) continue;
    out.append(text.substr(copied, start - copied));
    if (!test.english) out += "systemLanguage=\"\"";
    copied = end;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace folv::sheet
