// The tokens of a content stream, as the readers of content in this component see them:
// names, operator words, operands (numbers, strings and the like), the opening and closing
// of arrays and dictionaries, each with where it starts.
#pragma once

#include <cctype>
#include <charconv>
#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "folv/core/error.hpp"

namespace folv::sheet::content_tokens {

using core::CoreError;

inline std::unexpected<CoreError> parse_failure(std::string_view what) {
  return std::unexpected(CoreError::pdf(fmt::format("cannot parse the page content stream: {}", what)));
}

inline bool is_delimiter(char c) { return std::string_view("()<>[]{}/%").find(c) != std::string_view::npos; }
inline bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

enum class TokenKind { Name, Word, Operand, Open, Close, End };
struct Token {
  TokenKind kind;
  std::string_view text;  // a name without its slash, a word, or an operand as written
  std::size_t start = 0;  // where the token starts in the content

  // The value of a numeric operand.
  std::optional<double> number() const {
    const std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (kind != TokenKind::Operand || digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
      return std::nullopt;
    }
    return value;
  }
};

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  std::expected<Token, CoreError> next() {
    for (;;) {
      if (at_ >= s_.size()) return Token{TokenKind::End, {}};
      const char c = s_[at_];
      if (is_space(c)) {
        ++at_;
      } else if (c == '%') {
        while (at_ < s_.size() && s_[at_] != '\n' && s_[at_] != '\r') ++at_;
      } else {
        break;
      }
    }
    const std::size_t start = at_;
    const char c = s_[at_];
    if (c == '(') {
      int depth = 0;
      for (;; ++at_) {
        if (at_ >= s_.size()) return parse_failure("unterminated string");
        if (s_[at_] == '\\') {
          ++at_;
        } else if (s_[at_] == '(') {
          ++depth;
        } else if (s_[at_] == ')' && --depth == 0) {
          break;
        }
      }
      ++at_;
      return Token{TokenKind::Operand, s_.substr(start, at_ - start), start};
    }
    if (s_.substr(at_, 2) == "<<" || s_.substr(at_, 2) == ">>") {
      at_ += 2;
      return Token{c == '<' ? TokenKind::Open : TokenKind::Close, s_.substr(start, 2), start};
    }
    if (c == '<') {
      const std::size_t end = s_.find('>', at_);
      if (end == std::string_view::npos) return parse_failure("unterminated hex string");
      at_ = end + 1;
      return Token{TokenKind::Operand, s_.substr(start, at_ - start), start};
    }
    if (c == '[' || c == ']') {
      ++at_;
      return Token{c == '[' ? TokenKind::Open : TokenKind::Close, s_.substr(start, 1), start};
    }
    if (c == '{' || c == '}' || c == ')' || c == '>') return parse_failure(fmt::format("unexpected {}", c));
    const std::size_t first = c == '/' ? at_ + 1 : at_;
    std::size_t end = first;
    while (end < s_.size() && !is_space(s_[end]) && !is_delimiter(s_[end])) ++end;
    at_ = end;
    const std::string_view word = s_.substr(first, end - first);
    if (c == '/') return Token{TokenKind::Name, word, start};
    const bool number =
        std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-' || word[0] == '+' || word[0] == '.';
    if (number || word == "true" || word == "false" || word == "null") return Token{TokenKind::Operand, word, start};
    return Token{TokenKind::Word, word, start};
  }

  // Where the last token ended.
  std::size_t at() const { return at_; }

  // Inline image data runs from the byte after ID to the EI that stands alone.
  std::expected<void, CoreError> skip_inline_data() {
    const std::size_t start = at_ + 1;
    std::size_t at = start;
    for (;;) {
      at = s_.find("EI", at);
      if (at == std::string_view::npos) return parse_failure("inline image without EI");
      const bool before = at > start && is_space(s_[at - 1]);
      const bool after = at + 2 >= s_.size() || is_space(s_[at + 2]) || is_delimiter(s_[at + 2]);
      if (before && after) break;
      at += 2;
    }
    at_ = at + 2;
    return {};
  }

 private:
  std::string_view s_;
  std::size_t at_ = 0;
};

}  // namespace folv::sheet::content_tokens
