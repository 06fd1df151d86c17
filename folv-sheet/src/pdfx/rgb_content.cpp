#include "pdfx/rgb_content.hpp"

#include "content_tokens.hpp"

#include <cctype>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace folv::sheet {
namespace {

using core::CoreError;
using content_tokens::Lexer;
using content_tokens::parse_failure;
using content_tokens::Token;
using content_tokens::TokenKind;

// `name` is a space name of a content stream, or a family name of an inline image's space
// array, where the abbreviation RGB stands for DeviceRGB.
bool counts(std::string_view name, RgbSpaces spaces) {
  if (name == "DeviceRGB" || name == "RGB") return true;
  return spaces == RgbSpaces::AnyRgb && (name == "CalRGB" || name == "Lab");
}

bool device_space(std::string_view name) { return name == "DeviceRGB" || name == "DeviceGray" || name == "DeviceCMYK"; }

// The tokens of an inline image dictionary, BI to ID exclusive: whether its colour space
// is RGB. An array space is known by its names in order: an Indexed space by its base.
bool inline_space_is_rgb(const std::vector<Token>& tokens, RgbSpaces spaces) {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const bool space_key =
        tokens[i].kind == TokenKind::Name && (tokens[i].text == "CS" || tokens[i].text == "ColorSpace");
    if (!space_key || i + 1 >= tokens.size()) continue;
    const Token& value = tokens[i + 1];
    if (value.kind == TokenKind::Name) return counts(value.text, spaces);
    if (value.kind != TokenKind::Open) return false;
    std::vector<std::string_view> names;
    int depth = 0;
    for (std::size_t j = i + 1; j < tokens.size(); ++j) {
      if (tokens[j].kind == TokenKind::Open) ++depth;
      if (tokens[j].kind == TokenKind::Close && --depth == 0) break;
      if (tokens[j].kind == TokenKind::Name) names.push_back(tokens[j].text);
    }
    if (names.empty()) return false;
    const bool indexed = names[0] == "I" || names[0] == "Indexed";
    if (!indexed) return counts(names[0], spaces);
    return names.size() > 1 && counts(names[1], spaces);
  }
  return false;
}

}  // namespace

std::expected<ContentRgb, CoreError> content_rgb(std::string_view content, RgbSpaces spaces) {
  Lexer lexer(content);
  ContentRgb found;
  std::optional<std::string_view> first_name;  // the first operand, when a name
  bool first_operand = true;
  int nesting = 0;                                // arrays and dictionaries open
  std::optional<std::vector<Token>> inline_dict;  // between BI and ID
  for (;;) {
    auto token = lexer.next();
    if (!token) return std::unexpected(token.error());
    if (token->kind == TokenKind::End) break;
    if (inline_dict && !(token->kind == TokenKind::Word && token->text == "ID")) {
      inline_dict->push_back(*token);
      continue;
    }
    switch (token->kind) {
      case TokenKind::Open:
        if (nesting++ == 0 && first_operand) {
          first_name.reset();
          first_operand = false;
        }
        continue;
      case TokenKind::Close:
        if (--nesting < 0) return parse_failure("unbalanced ] or >>");
        continue;
      case TokenKind::Name:
      case TokenKind::Operand:
        if (nesting == 0 && token->kind == TokenKind::Name && !device_space(token->text)) found.resource_names = true;
        if (nesting == 0 && first_operand) {
          if (token->kind == TokenKind::Name) first_name = token->text;
          first_operand = false;
        }
        continue;
      case TokenKind::Word:
      case TokenKind::End: break;
    }
    if (nesting > 0) continue;
    const std::string_view word = token->text;
    if (word == "rg" || word == "RG") found.operators = true;
    const bool rgb_space = first_name == "DeviceRGB" || (spaces == RgbSpaces::AnyRgb && first_name == "CalRGB");
    if ((word == "cs" || word == "CS") && rgb_space) found.operators = true;
    if (word == "BI") {
      inline_dict.emplace();
    } else if (word == "ID") {
      if (inline_dict && inline_space_is_rgb(*inline_dict, spaces)) found.inline_images = true;
      inline_dict.reset();
      if (auto skipped = lexer.skip_inline_data(); !skipped) return std::unexpected(skipped.error());
    }
    first_name.reset();
    first_operand = true;
  }
  return found;
}

}  // namespace folv::sheet
