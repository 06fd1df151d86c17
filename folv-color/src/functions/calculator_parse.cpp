/*
 * Turns the text of a calculator function into a tree of items in two passes. tokens cuts it into
 * braces and words, and BlockParser walks that list by recursive descent, with one position shared
 * by the nested calls. block collects items up to its closing brace, and conditional folds one or
 * two inner blocks and the following keyword into a single item. The tokens are views into the
 * source text, but the finished program holds no views.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "content/byte_classes.hpp"
#include "functions/calculator.hpp"
#include "folv/core/text.hpp"

namespace folv::color {
namespace {

// In the order of CalcOp, because word() casts the index to the enum: "add" at index 1 becomes
// CalcOp::Add. `if` and `ifelse` are absent, since the parser handles them with their blocks.
constexpr std::array<std::string_view, 40> kWords = {
    "abs",      "add", "atan",     "ceiling", "cos",   "cvi", "cvr",   "div",   "exp",  "floor",
    "idiv",     "ln",  "log",      "mod",     "mul",   "neg", "round", "sin",   "sqrt", "sub",
    "truncate", "and", "bitshift", "eq",      "false", "ge",  "gt",    "le",    "lt",   "ne",
    "not",      "or",  "true",     "xor",     "copy",  "dup", "exch",  "index", "pop",  "roll"};

// Indexed by the enum's value, so it must keep the same order too.
constexpr std::array<std::string_view, 40> kNames = {
    "Abs",      "Add", "Atan",     "Ceiling", "Cos",   "Cvi", "Cvr",   "Div",   "Exp",  "Floor",
    "Idiv",     "Ln",  "Log",      "Mod",     "Mul",   "Neg", "Round", "Sin",   "Sqrt", "Sub",
    "Truncate", "And", "Bitshift", "Eq",      "False", "Ge",  "Gt",    "Le",    "Lt",   "Ne",
    "Not",      "Or",  "True",     "Xor",     "Copy",  "Dup", "Exch",  "Index", "Pop",  "Roll"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::unexpected<FunctionError> malformed(std::string text) {
  return std::unexpected(FunctionError::malformed(std::move(text)));
}

// Braces, and words up to white space, "%" or a brace; comments are dropped.
std::expected<std::vector<std::string_view>, FunctionError> tokens(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (is_pdf_white(c)) {
      ++at;
    } else if (c == '%') {
      while (at < text.size() && text[at] != '\n' && text[at] != '\r') ++at;
    } else if (c == '{' || c == '}') {
      out.push_back(text.substr(at++, 1));
    } else {
      // The character at `start` is no separator, so a word has at least one character; word()
      // relies on that when it reads token[0].
      const std::size_t start = at;
      while (at < text.size() && !is_pdf_white(text[at]) && text[at] != '%' && text[at] != '{' && text[at] != '}') ++at;
      const std::string_view word = text.substr(start, at - start);
      if (core::text::utf8_lossy(word) != word) return malformed("calculator program is not ASCII");
      out.push_back(word);
    }
  }
  return out;
}

// An optional sign and digits that fit 32 bits.
std::optional<std::int32_t> integer_word(std::string_view word) {
  std::string_view digits = word;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  // Testing the digits before the plus is dropped refuses "+-5", which would otherwise be read as
  // -5.
  if (digits.empty() || !std::ranges::all_of(digits, is_digit)) return std::nullopt;
  // from_chars takes a minus sign but no plus.
  if (word[0] == '+') word.remove_prefix(1);
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // "2147483648" overflows and yields none here, so word() goes on to read it as a real.
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// Sign, digits with an optional fraction (1., .5, 1.5), optional exponent; finite.
std::optional<double> real_word(std::string_view word) {
  std::size_t at = 0;
  if (at < word.size() && (word[at] == '+' || word[at] == '-')) ++at;
  const std::size_t mantissa = at;
  std::size_t digits = 0;
  while (at < word.size() && is_digit(word[at])) ++at, ++digits;
  if (at < word.size() && word[at] == '.') {
    ++at;
    while (at < word.size() && is_digit(word[at])) ++at, ++digits;
  }
  // Digits on both sides of the point count together, so ".5" and "1." pass while "." alone does
  // not.
  if (digits == 0) return std::nullopt;
  if (at < word.size() && (word[at] == 'e' || word[at] == 'E')) {
    ++at;
    if (at < word.size() && (word[at] == '+' || word[at] == '-')) ++at;
    const std::size_t exponent = at;
    while (at < word.size() && is_digit(word[at])) ++at;
    if (at == exponent) return std::nullopt;
  }
  if (at != word.size()) return std::nullopt;
  double value = 0;
  // Reading starts after the sign, which is applied at the end: "-.5e1" gives 5, then -5. The
  // checks above keep out "inf" and "nan", which from_chars would accept; a value too large, such
  // as "1e400", is refused.
  const char* first = word.data() + mantissa;
  const auto [end, error] = std::from_chars(first, word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size() || !std::isfinite(value)) return std::nullopt;
  return word[0] == '-' ? -value : value;
}

class BlockParser {
 public:
  explicit BlockParser(const std::vector<std::string_view>& tokens) : tokens_(tokens) {}

  // The block whose "{" was the token before `at_`.
  std::expected<CalcBlock, FunctionError> block(std::size_t level) {
    // The program itself is level 0, so blocks down to level 32 are accepted and level 33 fails;
    // this also bounds the recursion.
    if (level > kCalcNestingLimit) return malformed("calculator blocks are nested too deeply");
    CalcBlock items;
    while (true) {
      if (at_ == tokens_.size()) return malformed("calculator program has an unclosed '{'");
      const std::string_view token = tokens_[at_++];
      if (token == "}") return items;
      if (token == "{") {
        auto item = conditional(level);
        if (!item) return std::unexpected(item.error());
        items.push_back(std::move(*item));
        continue;
      }
      // A block's keyword is consumed by conditional(), so one met here has no block before it.
      if (token == "if" || token == "ifelse") return malformed(fmt::format("'{}' without its block operands", token));
      auto item = word(token);
      if (!item) return std::unexpected(item.error());
      items.push_back(std::move(*item));
    }
  }

  std::size_t position() const { return at_; }
  void skip() { ++at_; }

 private:
  std::expected<CalcItem, FunctionError> conditional(std::size_t level) {
    // In "{ dup 0 lt { neg } if }" the inner brace leads here: block() returns the one item Neg,
    // `if` is consumed, and the caller appends a single If item after dup, 0 and lt.
    auto first = block(level + 1);
    if (!first) return std::unexpected(first.error());
    if (at_ < tokens_.size() && tokens_[at_] == "if") {
      ++at_;
      return CalcItem{CalcItem::If{std::move(*first)}};
    }
    if (at_ == tokens_.size() || tokens_[at_] != "{") {
      return malformed("a block must be followed by 'if' or a second block and 'ifelse'");
    }
    ++at_;
    auto second = block(level + 1);
    if (!second) return std::unexpected(second.error());
    if (at_ == tokens_.size() || tokens_[at_] != "ifelse") return malformed("two blocks must be followed by 'ifelse'");
    ++at_;
    return CalcItem{CalcItem::IfElse{std::move(*first), std::move(*second)}};
  }

  static std::expected<CalcItem, FunctionError> word(std::string_view token) {
    for (std::size_t i = 0; i < kWords.size(); ++i) {
      if (token == kWords[i]) return CalcItem{static_cast<CalcOp>(i)};
    }
    const char first = token[0];
    if (is_digit(first) || first == '+' || first == '-' || first == '.') {
      // Integers are tried first, so "3" becomes an Int and "3.0" a Real.
      if (auto integer = integer_word(token)) return CalcItem{*integer};
      if (auto real = real_word(token)) return CalcItem{*real};
      return malformed(fmt::format("invalid number '{}'", token));
    }
    return std::unexpected(FunctionError::unsupported(fmt::format("calculator operator '{}'", token)));
  }

  const std::vector<std::string_view>& tokens_;
  std::size_t at_ = 0;
};

}  // namespace

std::string_view calc_op_name(CalcOp op) { return kNames.at(static_cast<std::size_t>(op)); }

std::expected<CalcProgram, FunctionError> parse_calculator_program(std::string_view text) {
  auto list = tokens(text);
  if (!list) return std::unexpected(list.error());
  if (list->empty() || (*list)[0] != "{") return malformed("calculator program must start with '{'");
  BlockParser parser(*list);
  parser.skip();
  auto program = parser.block(0);
  if (!program) return std::unexpected(program.error());
  // The outermost block ends at its matching brace, so in "{ } }" the last token is left over and
  // refused.
  if (parser.position() != list->size()) return malformed("calculator program has content after the closing '}'");
  return program;
}

}  // namespace folv::color
