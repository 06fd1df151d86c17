#include "folv/pdf/syntax.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

#include "folv/core/text.hpp"

namespace folv::pdf::syntax {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
// Reals from this magnitude on (2^31) are integral and past the integers that
// every reader takes.
constexpr float kIntegerLimit = 2147483648.0f;
// Below this magnitude (2^23) an integral real's shortest digits are its integer's.
constexpr float kExactIntegerLimit = 8388608.0f;

// The bytes a name spells as they are: printable ASCII but the delimiters and '#'.
constexpr std::array<bool, 256> kRegularNameBytes = [] {
  std::array<bool, 256> regular{};
  for (int c = 0x21; c <= 0x7e; ++c) regular[c] = true;
  for (unsigned char c : std::string_view("()<>[]{}/%#")) regular[c] = false;
  return regular;
}();

bool is_regular_name_byte(unsigned char c) { return kRegularNameBytes[c]; }

bool is_hex_digit(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A NUL in a name is how the parser keeps a '#' that starts no escape (PDF 1.0 names
// such as /Im#1): written back as that '#', the name stays the file's own bytes, which
// content copied unchanged still spells. Before two hex digits it could only have come
// from "#00" and is written so.
bool is_stray_number_sign(std::string_view bytes, std::size_t at) {
  if (bytes[at] != '\0') return false;
  return at + 2 >= bytes.size() || !is_hex_digit(bytes[at + 1]) || !is_hex_digit(bytes[at + 2]);
}

void append_literal_string(std::string& out, std::string_view bytes) {
  out += '(';
  for (unsigned char c : bytes) {
    switch (c) {
      case '(': out += "\\("; break;
      case ')': out += "\\)"; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += '\\';
          out += static_cast<char>('0' + (c >> 6));
          out += static_cast<char>('0' + ((c >> 3) & 7));
          out += static_cast<char>('0' + (c & 7));
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += ')';
}

void append_hex_string(std::string& out, std::string_view bytes) {
  out += '<';
  for (unsigned char c : bytes) {
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 15];
  }
  out += '>';
}

void append_reference(std::string& out, ObjectId id) {
  append_integer(out, id.number);
  out += ' ';
  append_integer(out, id.generation);
  out += " R";
}

}  // namespace

void append_integer(std::string& out, std::int64_t value) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void append_name(std::string& out, std::string_view bytes) {
  out += '/';
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const auto c = static_cast<unsigned char>(bytes[at]);
    if (is_regular_name_byte(c)) {
      // The run of regular bytes from here goes on at once.
      std::size_t end = at + 1;
      while (end < bytes.size() && is_regular_name_byte(static_cast<unsigned char>(bytes[end]))) ++end;
      out.append(bytes.substr(at, end - at));
      at = end - 1;
    } else if (is_stray_number_sign(bytes, at)) {
      out += '#';
    } else {
      out += '#';
      out += static_cast<char>(std::toupper(kHexDigits[c >> 4]));
      out += static_cast<char>(std::toupper(kHexDigits[c & 15]));
    }
  }
}

void append_references(std::string& out, std::span<const ObjectId> ids) {
  out += '[';
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i != 0) out += ' ';
    append_reference(out, ids[i]);
  }
  out += ']';
}

bool append_object(std::string& out, const Object& object) {
  struct Writer {
    std::string& out;
    bool valid = true;

    void operator()(Null) { out += "null"; }
    void operator()(bool value) { out += value ? "true" : "false"; }
    void operator()(std::int64_t value) { append_integer(out, value); }
    void operator()(float value) {
      valid = valid && std::isfinite(value);
      // Most reals a page writes are integral: spelled straight, as display spells them
      // ("-0" for negative zero), without its round trip through the shortest digits.
      if (std::fabs(value) < kExactIntegerLimit && std::trunc(value) == value) {
        if (std::signbit(value)) out += '-';
        append_integer(out, static_cast<std::int64_t>(std::fabs(value)));
        return;
      }
      out += core::text::display(value);
      // An integral real is spelled like an integer; beyond the 32-bit range,
      // where readers refuse or overflow integers, it keeps a decimal point.
      if (std::isfinite(value) && std::fabs(value) >= kIntegerLimit) out += ".0";
    }
    void operator()(const Name& name) { append_name(out, name.bytes); }
    void operator()(const String& string) {
      if (string.format == StringFormat::Hexadecimal) {
        append_hex_string(out, string.bytes);
      } else {
        append_literal_string(out, string.bytes);
      }
    }
    void operator()(const Array& array) {
      out += '[';
      bool first = true;
      for (const Object& item : array) {
        if (!first) out += ' ';
        first = false;
        std::visit(*this, item.value());
      }
      out += ']';
    }
    void operator()(const Dictionary& dict) {
      out += "<<";
      bool first = true;
      for (const auto& [key, value] : dict) {
        if (!first) out += ' ';
        first = false;
        append_name(out, key);
        out += ' ';
        std::visit(*this, value.value());
      }
      out += ">>";
    }
    void operator()(const Stream& stream) {
      valid = false;
      (*this)(stream.dict);
      out += " stream (";
      append_integer(out, static_cast<std::int64_t>(stream.bytes().size()));
      out += " bytes)";
    }
    void operator()(ObjectId id) { append_reference(out, id); }
  };
  Writer writer{out};
  std::visit(writer, object.value());
  return writer.valid;
}

}  // namespace folv::pdf::syntax
