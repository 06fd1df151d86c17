#include "folv/core/json.hpp"

#include <locale.h>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "folv/core/text.hpp"
#include "folv/core/utf8.hpp"

namespace folv::core {

std::string JsonError::message() const {
  if (!position) return text;
  return fmt::format("{} at line {} column {}", text, position->line, position->column);
}

namespace {

// Correctly rounded decimal-to-binary conversion that ignores the process locale.
double parse_decimal(const std::string& lexeme) {
  static locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  return strtod_l(lexeme.c_str(), nullptr, c_locale);
}

}  // namespace

// A recursive-descent reader. Error positions follow one convention: an error raised
// after consuming a byte points past it; an error about the next, unconsumed byte
// ("peek" errors) points past that byte too, as if it had been read.

TextPosition JsonTextReader::position_of(std::size_t index) const {
  TextPosition p{1, 0};
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < index; ++k) {
    if (s_[k] == '\n') {
      ++p.line;
      line_start = k + 1;
    }
  }
  p.column = index - line_start;
  return p;
}

JsonError JsonTextReader::peek_error(std::string_view text) const {
  return {std::string(text), position_of(std::min(s_.size(), i_ + 1))};
}

void JsonTextReader::skip_whitespace() {
  while (!at_end()) {
    char c = s_[i_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
    ++i_;
  }
}

std::expected<void, JsonError> JsonTextReader::end() {
  skip_whitespace();
  if (!at_end()) return std::unexpected(peek_error("trailing characters"));
  return {};
}

std::expected<char, JsonError> JsonTextReader::peek_value() {
  skip_whitespace();
  if (at_end()) return std::unexpected(peek_error("EOF while parsing a value"));
  return static_cast<char>(peek());
}

std::expected<Json, JsonError> JsonTextReader::value() {
  auto first = peek_value();
  if (!first) return std::unexpected(first.error());
  switch (*first) {
    case 'n':
      ++i_;
      if (auto e = ident("ull"); !e) return std::unexpected(e.error());
      return Json(nullptr);
    case 't':
      ++i_;
      if (auto e = ident("rue"); !e) return std::unexpected(e.error());
      return Json(true);
    case 'f':
      ++i_;
      if (auto e = ident("alse"); !e) return std::unexpected(e.error());
      return Json(false);
    case '-': ++i_; return number(false);
    case '"': {
      ++i_;
      auto s = string();
      if (!s) return std::unexpected(s.error());
      return Json(std::move(*s));
    }
    case '[': return array();
    case '{': return object();
    default:
      if (peek() >= '0' && peek() <= '9') return number(true);
      return std::unexpected(peek_error("expected value"));
  }
}

std::expected<std::optional<Json>, JsonError> JsonTextReader::value_within(std::size_t most_bytes) {
  if (auto first = peek_value(); !first) return std::unexpected(first.error());
  const std::size_t start = i_;
  if (s_.size() - start <= most_bytes) return value();
  // Reading stops one byte past the bound: a value that reaches that byte, or fails for
  // want of the bytes after it, is longer than the bound.
  const std::string_view whole = std::exchange(s_, s_.substr(0, start + most_bytes + 1));
  const int depth = depth_;
  auto read = value();
  const bool longer = read ? i_ - start > most_bytes : i_ >= s_.size();
  s_ = whole;
  if (longer) {
    i_ = start;
    depth_ = depth;
    return std::optional<Json>();
  }
  if (!read) return std::unexpected(read.error());
  return std::optional<Json>(std::move(*read));
}

std::expected<void, JsonError> JsonTextReader::ident(std::string_view rest) {
  for (char expected : rest) {
    if (at_end()) return std::unexpected(error("EOF while parsing a value"));
    char c = s_[i_++];
    if (c != expected) return std::unexpected(error("expected ident"));
  }
  return {};
}

std::expected<void, JsonError> JsonTextReader::enter() {
  skip_whitespace();
  if (--depth_ == 0) return std::unexpected(peek_error("recursion limit exceeded"));
  ++i_;
  return {};
}

std::expected<void, JsonError> JsonTextReader::begin_array() { return enter(); }
std::expected<void, JsonError> JsonTextReader::begin_object() { return enter(); }

std::expected<bool, JsonError> JsonTextReader::next_element(bool first) {
  skip_whitespace();
  if (at_end()) return std::unexpected(peek_error("EOF while parsing a list"));
  if (peek() == ']') {
    ++i_;
    ++depth_;
    return false;
  }
  if (!first) {
    if (peek() != ',') return std::unexpected(peek_error("expected `,` or `]`"));
    ++i_;
    skip_whitespace();
    if (at_end()) return std::unexpected(peek_error("EOF while parsing a value"));
    if (peek() == ']') return std::unexpected(peek_error("trailing comma"));
  }
  return true;
}

std::expected<std::optional<std::string>, JsonError> JsonTextReader::next_key(bool first) {
  skip_whitespace();
  if (at_end()) return std::unexpected(peek_error("EOF while parsing an object"));
  if (peek() == '}') {
    ++i_;
    ++depth_;
    return std::nullopt;
  }
  if (!first) {
    if (peek() != ',') return std::unexpected(peek_error("expected `,` or `}`"));
    ++i_;
    skip_whitespace();
    if (at_end()) return std::unexpected(peek_error("EOF while parsing a value"));
  }
  if (peek() == '}') return std::unexpected(peek_error("trailing comma"));
  if (peek() != '"') return std::unexpected(peek_error("key must be a string"));
  ++i_;
  auto key = string();
  if (!key) return std::unexpected(key.error());
  return std::optional<std::string>(std::move(*key));
}

std::expected<void, JsonError> JsonTextReader::colon() {
  skip_whitespace();
  if (at_end()) return std::unexpected(peek_error("EOF while parsing an object"));
  if (peek() != ':') return std::unexpected(peek_error("expected `:`"));
  ++i_;
  return {};
}

std::expected<Json, JsonError> JsonTextReader::array() {
  if (auto e = begin_array(); !e) return std::unexpected(e.error());
  Json array = Json::array();
  for (bool first = true;; first = false) {
    auto more = next_element(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) return array;
    auto element = value();
    if (!element) return element;
    array.push_back(std::move(*element));
  }
}

std::expected<Json, JsonError> JsonTextReader::object() {
  if (auto e = begin_object(); !e) return std::unexpected(e.error());
  Json object = Json::object();
  for (bool first = true;; first = false) {
    auto key = next_key(first);
    if (!key) return std::unexpected(key.error());
    if (!*key) return object;
    if (keys_ == RepeatedKeys::Refuse && object.contains(**key)) {
      return std::unexpected(error(duplicate_key_text(**key)));
    }
    if (auto e = colon(); !e) return std::unexpected(e.error());
    auto member = value();
    if (!member) return member;
    object[std::move(**key)] = std::move(*member);  // a repeated key kept: its last value
  }
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::expected<std::uint16_t, JsonError> JsonTextReader::hex_escape() {
  if (s_.size() - i_ < 4) {
    i_ = s_.size();
    return std::unexpected(error("EOF while parsing a string"));
  }
  int value = 0;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    int d = hex_digit(s_[i_ + k]);
    ok = ok && d >= 0;
    value = value * 16 + (d < 0 ? 0 : d);
  }
  i_ += 4;
  if (!ok) return std::unexpected(error("invalid escape"));
  return static_cast<std::uint16_t>(value);
}

std::expected<void, JsonError> JsonTextReader::unicode_escape(std::string& out) {
  auto first = hex_escape();
  if (!first) return std::unexpected(first.error());
  std::uint32_t n = *first;
  if (n >= 0xDC00 && n <= 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
  if (n < 0xD800 || n > 0xDBFF) {
    append_utf8(out, n);
    return {};
  }
  // A leading surrogate must be followed by an escaped trailing one.
  for (char expected : {'\\', 'u'}) {
    if (at_end()) return std::unexpected(error("EOF while parsing a string"));
    bool match = s_[i_] == expected;
    ++i_;
    if (!match) return std::unexpected(error("unexpected end of hex escape"));
  }
  auto second = hex_escape();
  if (!second) return std::unexpected(second.error());
  if (*second < 0xDC00 || *second > 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
  append_utf8(out, 0x10000 + ((n - 0xD800) << 10) + (*second - 0xDC00));
  return {};
}

// After the opening quote; consumes the closing quote.
std::expected<std::string, JsonError> JsonTextReader::string() {
  std::string out;
  for (;;) {
    std::size_t start = i_;
    while (!at_end()) {
      unsigned char c = peek();
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++i_;
    }
    out.append(s_.substr(start, i_ - start));
    if (at_end()) return std::unexpected(error("EOF while parsing a string"));
    unsigned char c = peek();
    ++i_;
    if (c == '"') break;
    if (c < 0x20) return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
    if (at_end()) return std::unexpected(error("EOF while parsing a string"));
    char e = s_[i_++];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u':
        if (auto r = unicode_escape(out); !r) return std::unexpected(r.error());
        break;
      default: return std::unexpected(error("invalid escape"));
    }
  }
  if (!is_valid_utf8(out)) return std::unexpected(error("invalid unicode code point"));
  return out;
}

// After an optional '-'. Integers stay integers while they fit 64 bits.
std::expected<Json, JsonError> JsonTextReader::number(bool positive) {
  std::size_t start = positive ? i_ : i_ - 1;
  if (at_end()) return std::unexpected(error("EOF while parsing a value"));
  char first = s_[i_++];
  if (first < '0' || first > '9') return std::unexpected(error("invalid number"));
  bool fits = true;
  std::uint64_t significand = static_cast<std::uint64_t>(first - '0');
  if (first == '0') {
    unsigned char next = peek_or_null();
    if (next >= '0' && next <= '9') return std::unexpected(peek_error("invalid number"));
  } else {
    while (peek_or_null() >= '0' && peek_or_null() <= '9') {
      std::uint64_t digit = peek() - '0';
      if (fits && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) fits = false;
      if (fits) significand = significand * 10 + digit;
      ++i_;
    }
  }
  bool is_float = !fits;
  if (peek_or_null() == '.') {
    is_float = true;
    ++i_;
    std::size_t digits = 0;
    while (peek_or_null() >= '0' && peek_or_null() <= '9') ++i_, ++digits;
    if (digits == 0) {
      if (at_end()) return std::unexpected(peek_error("EOF while parsing a value"));
      return std::unexpected(peek_error("invalid number"));
    }
  }
  if (peek_or_null() == 'e' || peek_or_null() == 'E') {
    is_float = true;
    ++i_;
    if (peek_or_null() == '+' || peek_or_null() == '-') ++i_;
    if (at_end()) return std::unexpected(error("EOF while parsing a value"));
    char d = s_[i_++];
    if (d < '0' || d > '9') return std::unexpected(error("invalid number"));
    while (peek_or_null() >= '0' && peek_or_null() <= '9') ++i_;
  }
  if (!is_float) {
    if (positive) return Json(significand);
    if (significand == 0) return Json(-0.0);
    if (significand <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1)
      return Json(static_cast<std::int64_t>(0 - significand));
  }
  double value = parse_decimal(std::string(s_.substr(start, i_ - start)));
  if (!std::isfinite(value)) return std::unexpected(error("number out of range"));
  return Json(value);
}

namespace {

void append_integer(std::string& out, auto value) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

void write_value(std::string& out, const Json& v, int indent, int depth);

void newline(std::string& out, int indent, int depth) {
  if (indent < 0) return;
  out += '\n';
  out.append(static_cast<std::size_t>(indent * depth), ' ');
}

void write_value(std::string& out, const Json& v, int indent, int depth) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded: out += "null"; break;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_unsigned: append_integer(out, v.get<std::uint64_t>()); break;
    case Json::value_t::number_integer: append_integer(out, v.get<std::int64_t>()); break;
    case Json::value_t::number_float: text::append_json_float(out, v.get<double>()); break;
    case Json::value_t::string: append_json_string(out, v.get_ref<const std::string&>()); break;
    case Json::value_t::binary: out += "null"; break;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : v) {
        if (!first) out += ',';
        first = false;
        newline(out, indent, depth + 1);
        write_value(out, element, indent, depth + 1);
      }
      if (!v.empty()) newline(out, indent, depth);
      out += ']';
      break;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, element] : v.items()) {
        if (!first) out += ',';
        first = false;
        newline(out, indent, depth + 1);
        append_json_string(out, key);
        out += indent < 0 ? ":" : ": ";
        write_value(out, element, indent, depth + 1);
      }
      if (!v.empty()) newline(out, indent, depth);
      out += '}';
      break;
    }
  }
}

}  // namespace

std::string duplicate_key_text(std::string_view key) { return fmt::format("duplicate field `{}`", text::excerpt(key)); }

std::expected<Json, JsonError> parse_json(std::string_view text, RepeatedKeys keys) {
  JsonTextReader in(text, keys);
  auto value = in.value();
  if (!value) return value;
  if (auto e = in.end(); !e) return std::unexpected(e.error());
  return value;
}

std::string write_json(const Json& value) {
  std::string out;
  write_value(out, value, -1, 0);
  return out;
}

std::string write_json_pretty(const Json& value) {
  std::string out;
  write_value(out, value, 2, 0);
  return out;
}

std::string indent_json(std::string_view compact) {
  std::string out;
  out.reserve(compact.size() + compact.size() / 2);
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    if (in_string) {
      out += c;
      if (c == '\\' && i + 1 < compact.size()) out += compact[++i];
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        out += c;
        break;
      case '{':
      case '[':
        out += c;
        if (i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
          out += compact[++i];  // an empty container stays on one line
        } else {
          newline(out, 2, ++depth);
        }
        break;
      case '}':
      case ']':
        newline(out, 2, --depth);
        out += c;
        break;
      case ',':
        out += c;
        newline(out, 2, depth);
        break;
      case ':': out += ": "; break;
      default: out += c;
    }
  }
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  // Texts are UTF-8; a malformed one is written with U+FFFD in place of its bad bytes, so
  // the output always reads back as JSON.
  if (!is_valid_utf8(text)) {
    append_json_string(out, text::utf8_lossy(text));
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  const auto plain = [](char ch) { return static_cast<unsigned char>(ch) >= 0x20 && ch != '"' && ch != '\\'; };
  out += '"';
  // Runs that need no escape, such as every key of a record, are appended whole.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = at;
    while (end < text.size() && plain(text[end])) ++end;
    out.append(text.substr(at, end - at));
    if (end == text.size()) break;
    at = end + 1;
    const auto c = static_cast<unsigned char>(text[end]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out += '"';
}

}  // namespace folv::core
