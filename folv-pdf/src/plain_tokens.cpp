#include "plain_tokens.hpp"

#include <algorithm>

namespace folv::pdf {
namespace {

using Type = QPDFTokenizer::token_type_e;

// The largest block read: each is twice the one before, from PlainTokens::kFirstBlock.
constexpr std::size_t kMaxBlock = std::size_t{1} << 20;

// What qpdf's tokenizer skips between tokens.
bool is_blank(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v' || c == '\0';
}

// What ends a name, a number or a keyword for qpdf's tokenizer.
bool is_delimiter(char c) {
  switch (c) {
    case '/':
    case '(':
    case ')':
    case '{':
    case '}':
    case '<':
    case '>':
    case '[':
    case ']':
    case '%': return true;
    default: return is_blank(c);
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit; none for any other byte.
std::optional<int> hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

}  // namespace

bool PlainTokens::read_to(std::size_t index) {
  while (index >= bytes_.size()) {
    if (at_end_) return false;
    const std::size_t block = block_;
    block_ = std::min(2 * block_, kMaxBlock);
    const std::size_t old = bytes_.size();
    bytes_.resize(old + block);
    input_.seek(start_ + static_cast<qpdf_offset_t>(old), SEEK_SET);
    const std::size_t got = input_.read(bytes_.data() + old, block);
    bytes_.resize(old + got);
    at_end_ = got == 0;
  }
  return true;
}

void PlainTokens::drop_read() {
  if (at_ < kFirstBlock || at_ < bytes_.size() / 2) return;
  bytes_.erase(0, at_);
  start_ += static_cast<qpdf_offset_t>(at_);
  at_ = 0;
}

std::optional<Lexeme> PlainTokens::next() {
  while (true) {
    if (!has(at_)) return Lexeme{QPDFTokenizer::tt_eof, {}};
    const char c = bytes_[at_];
    if (is_blank(c)) {
      ++at_;
    } else if (c == '%') {
      // A comment runs to the end of its line.
      while (has(at_) && bytes_[at_] != '\r' && bytes_[at_] != '\n') ++at_;
    } else {
      break;
    }
  }
  drop_read();
  const std::size_t begin = at_;
  switch (bytes_[begin]) {
    case '[': ++at_; return Lexeme{QPDFTokenizer::tt_array_open, std::string_view(bytes_).substr(begin, 1)};
    case ']': ++at_; return Lexeme{QPDFTokenizer::tt_array_close, std::string_view(bytes_).substr(begin, 1)};
    case '<':
      if (!has(begin + 1)) return std::nullopt;
      if (bytes_[begin + 1] != '<') return hex_string(begin);
      at_ += 2;
      return Lexeme{QPDFTokenizer::tt_dict_open, std::string_view(bytes_).substr(begin, 2)};
    case '>':
      if (!has(begin + 1) || bytes_[begin + 1] != '>') return std::nullopt;
      at_ += 2;
      return Lexeme{QPDFTokenizer::tt_dict_close, std::string_view(bytes_).substr(begin, 2)};
    case '(': return literal_string(begin);
    case '/': return name(begin);
    case ')':
    case '{':
    case '}': return std::nullopt;
    default: break;
  }
  const char c = bytes_[begin];
  if (is_digit(c) || c == '+' || c == '-' || c == '.') return number(begin);
  return keyword(begin);
}

std::optional<Lexeme> PlainTokens::ended(Type type, std::size_t begin, std::size_t end) {
  // The end of the input right after a token is qpdf's to read.
  if (!has(end)) return std::nullopt;
  at_ = end;
  return Lexeme{type, std::string_view(bytes_).substr(begin, end - begin)};
}

std::optional<Lexeme> PlainTokens::name(std::size_t begin) {
  std::size_t end = begin + 1;
  for (; has(end) && !is_delimiter(bytes_[end]); ++end) {
    if (bytes_[end] == '#') return std::nullopt;
  }
  if (end == begin + 1) return std::nullopt;
  return ended(QPDFTokenizer::tt_name, begin, end);
}

std::optional<Lexeme> PlainTokens::number(std::size_t begin) {
  std::size_t end = begin;
  if (bytes_[end] == '+' || bytes_[end] == '-') ++end;
  std::size_t digits = 0;
  for (; has(end) && is_digit(bytes_[end]); ++end) ++digits;
  bool real = false;
  if (has(end) && bytes_[end] == '.') {
    real = true;
    ++end;
    for (; has(end) && is_digit(bytes_[end]); ++end) ++digits;
  }
  // qpdf reads anything else that starts so, "." or "1.2.3" or "12R", as a keyword.
  if (digits == 0 || !has(end) || !is_delimiter(bytes_[end])) return std::nullopt;
  return ended(real ? QPDFTokenizer::tt_real : QPDFTokenizer::tt_integer, begin, end);
}

std::optional<Lexeme> PlainTokens::keyword(std::size_t begin) {
  std::size_t end = begin;
  while (has(end) && !is_delimiter(bytes_[end])) ++end;
  auto token = ended(QPDFTokenizer::tt_word, begin, end);
  if (!token) return token;
  if (token->value == "true" || token->value == "false") token->type = QPDFTokenizer::tt_bool;
  if (token->value == "null") token->type = QPDFTokenizer::tt_null;
  return token;
}

std::optional<Lexeme> PlainTokens::literal_string(std::size_t begin) {
  std::size_t end = begin + 1;
  for (; has(end) && bytes_[end] != ')'; ++end) {
    const char c = bytes_[end];
    // An escape, a nested parenthesis or a line end qpdf turns into a line feed.
    if (c == '\\' || c == '(' || c == '\r') return std::nullopt;
  }
  if (!has(end)) return std::nullopt;
  at_ = end + 1;
  return Lexeme{QPDFTokenizer::tt_string, std::string_view(bytes_).substr(begin + 1, end - begin - 1)};
}

std::optional<Lexeme> PlainTokens::hex_string(std::size_t begin) {
  decoded_.clear();
  // The first digit of a byte, -1 between bytes.
  int high = -1;
  for (std::size_t end = begin + 1; has(end); ++end) {
    const char c = bytes_[end];
    if (c == '>') {
      // An odd digit last is followed by a zero.
      if (high >= 0) decoded_ += static_cast<char>(high << 4);
      at_ = end + 1;
      return Lexeme{QPDFTokenizer::tt_string, decoded_};
    }
    if (is_blank(c)) continue;
    const auto value = hex_value(c);
    if (!value) return std::nullopt;
    if (high >= 0) {
      decoded_ += static_cast<char>(high << 4 | *value);
      high = -1;
    } else {
      high = *value;
    }
  }
  return std::nullopt;
}

}  // namespace folv::pdf
