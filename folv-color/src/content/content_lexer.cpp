#include "content/content_lexer.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include "content/byte_classes.hpp"
#include "folv/core/text.hpp"

namespace folv::color {
namespace {

using TokenKind = ContentTokenKind;

bool is_number_byte(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

std::unexpected<ConvertError> malformed_token(std::string text) {
  return std::unexpected(ConvertError::malformed(std::move(text)));
}

std::size_t regular_run_end(std::string_view content, std::size_t at) {
  while (at < content.size() && !is_pdf_white(content[at]) && !is_pdf_delimiter(content[at])) ++at;
  return at;
}

// An optional sign, then digits with at most one point, at least one digit.
std::optional<float> decimal(std::string_view run) {
  std::size_t at = 0;
  bool negative = false;
  if (at < run.size() && (run[at] == '+' || run[at] == '-')) negative = run[at++] == '-';
  const std::string_view body = run.substr(at);
  const auto points = std::ranges::count(body, '.');
  const bool digits_only = std::ranges::all_of(body, [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
  if (!digits_only || points > 1 || static_cast<std::size_t>(points) == body.size()) return std::nullopt;
  // Read in 64 bits and narrowed: a value beyond the 32-bit range becomes an infinity, a tiny
  // one zero, as the narrowing rounds.
  double value = 0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (end != body.data() + body.size() || error != std::errc()) return std::nullopt;
  return static_cast<float>(negative ? -value : value);
}

}  // namespace

std::expected<ContentToken, ConvertError> next_content_token(std::string_view content, std::size_t position) {
  std::size_t p = position;
  while (p < content.size()) {
    if (is_pdf_white(content[p])) {
      ++p;
    } else if (content[p] == '%') {
      while (p < content.size() && content[p] != '\r' && content[p] != '\n') ++p;
    } else {
      break;
    }
  }
  if (p >= content.size()) return ContentToken{TokenKind::End, content.size(), content.size()};
  const auto token = [&](TokenKind kind, std::size_t end) { return ContentToken{kind, p, end}; };
  switch (content[p]) {
    case '(': {
      int depth = 1;
      for (std::size_t at = p + 1; at < content.size(); ++at) {
        if (content[at] == '\\') {
          ++at;
        } else if (content[at] == '(') {
          ++depth;
        } else if (content[at] == ')' && --depth == 0) {
          return token(TokenKind::String, at + 1);
        }
      }
      return malformed_token("unterminated literal string");
    }
    case '<': {
      if (p + 1 < content.size() && content[p + 1] == '<') return token(TokenKind::DictOpen, p + 2);
      const std::size_t close = content.find('>', p + 1);
      if (close == std::string_view::npos) return malformed_token("unterminated hex string");
      return token(TokenKind::String, close + 1);
    }
    case '>':
      if (p + 1 < content.size() && content[p + 1] == '>') return token(TokenKind::DictClose, p + 2);
      return token(TokenKind::Delimiter, p + 1);
    case ')':
    case '{':
    case '}': return token(TokenKind::Delimiter, p + 1);
    case '[': return token(TokenKind::ArrayOpen, p + 1);
    case ']': return token(TokenKind::ArrayClose, p + 1);
    case '/': return token(TokenKind::Name, regular_run_end(content, p + 1));
    default: break;
  }
  const std::size_t end = regular_run_end(content, p);
  const std::string_view run = content.substr(p, end - p);
  if (!std::ranges::all_of(run, is_number_byte)) return token(TokenKind::Word, end);
  const auto value = decimal(run);
  if (!value) return token(TokenKind::BadNumber, end);
  ContentToken number = token(TokenKind::Number, end);
  number.number = *value;
  return number;
}

std::expected<std::size_t, ConvertError> skip_compound_value(std::string_view content, ContentTokenKind opener,
                                                             std::size_t position) {
  if (opener != TokenKind::ArrayOpen && opener != TokenKind::DictOpen) return position;
  int depth = 1;
  std::size_t at = position;
  while (true) {
    auto token = next_content_token(content, at);
    if (!token) return std::unexpected(token.error());
    at = token->end;
    switch (token->kind) {
      case TokenKind::End: return malformed_token("unterminated array or dictionary");
      case TokenKind::ArrayOpen:
      case TokenKind::DictOpen: ++depth; break;
      case TokenKind::ArrayClose:
      case TokenKind::DictClose:
        if (--depth == 0) return at;
        break;
      case TokenKind::BadNumber:
      case TokenKind::Number:
      case TokenKind::Name:
      case TokenKind::String:
      case TokenKind::Word:
      case TokenKind::Delimiter: break;
    }
  }
}

std::expected<std::string, ConvertError> decode_name(std::string_view bytes) {
  std::string name;
  name.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] != '#') {
      name += bytes[at];
      continue;
    }
    const int high = at + 1 < bytes.size() ? hex_digit_value(bytes[at + 1]) : -1;
    const int low = at + 2 < bytes.size() ? hex_digit_value(bytes[at + 2]) : -1;
    if (high < 0 || low < 0) return malformed_token("invalid #xx escape in name");
    name += static_cast<char>(high * 16 + low);
    at += 2;
  }
  if (core::text::utf8_lossy(name) != name) return malformed_token("colour space name is not UTF-8");
  return name;
}

}  // namespace folv::color
