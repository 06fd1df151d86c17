/*
 * Reads an inline image from content bytes into key and value texts plus its data, and writes such
 * an image back. The end of the data is found in one of two ways: without a filter, its length is
 * computed from size, depth and colour space; with one, the bytes are scanned for an EI that has
 * plausible content after it. Values stay as written and are parsed when a number or a colour
 * space is needed. Keys may be short or full, and the first entry of a key counts.
 */
#include "images/inline_image.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "content/byte_classes.hpp"
#include "content/content_lexer.hpp"
#include "folv/core/text.hpp"

namespace folv::color {
namespace {

using TokenKind = ContentTokenKind;

// Only keys are listed; short names used as values, such as those of colour spaces, are handled
// where the value is read.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kAbbreviations = {{
    {"BPC", "BitsPerComponent"},
    {"CS", "ColorSpace"},
    {"D", "Decode"},
    {"DP", "DecodeParms"},
    {"F", "Filter"},
    {"H", "Height"},
    {"I", "Interpolate"},
    {"IM", "ImageMask"},
    {"L", "Length"},
    {"W", "Width"},
}};

// The operators of the PDF operator summary: what may follow a true EI.
constexpr std::array<std::string_view, 73> kOperators = {
    "b",  "B",  "b*", "B*", "BDC", "BI",  "BMC", "BT", "BX", "c",  "cm", "CS", "cs", "d",  "d0",
    "d1", "Do", "DP", "EI", "EMC", "ET",  "EX",  "f",  "F",  "f*", "G",  "g",  "gs", "h",  "i",
    "ID", "j",  "J",  "K",  "k",   "l",   "m",   "M",  "MP", "n",  "q",  "Q",  "re", "RG", "rg",
    "ri", "s",  "S",  "SC", "sc",  "SCN", "scn", "sh", "T*", "Tc", "Td", "TD", "Tf", "Tj", "TJ",
    "TL", "Tm", "Tr", "Ts", "Tw",  "Tz",  "v",   "w",  "W",  "W*", "y",  "'",  "\""};

// Stands for a product that does not fit. A row of this many bits is still 2^61 bytes, far beyond
// a buffer's size, so with a height above 0 the length check in read_inline_image rejects it,
// where a wrapped product could pass as a small length.
constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();
// Bounds the work spent on one candidate EI; a larger count makes it less likely that an EI inside
// binary data passes.
constexpr int kTokensChecked = 16;

std::unexpected<ConvertError> malformed_inline_image(std::string text) {
  return std::unexpected(ConvertError::malformed(std::move(text)));
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? kSaturated : out;
}

// Searches in written order under both spellings, so /W 8 /Width 16 yields 8. The pointer refers
// into `entries` and must not outlive it.
const std::string* first_value(const InlineEntries& entries, std::string_view short_key, std::string_view full_key) {
  for (const auto& [key, value] : entries) {
    if (key == short_key || key == full_key) return &value;
  }
  return nullptr;
}

// The number of components stored for a pixel. Built-in names are tried first, so an entry of
// `named` called RGB is not consulted.
std::expected<std::uint64_t, ConvertError> components(const InlineEntries& entries, const NamedColorSpaces& named) {
  const std::string* value = first_value(entries, "CS", "ColorSpace");
  if (value == nullptr) return malformed_inline_image("inline image lacks /ColorSpace");
  if (value->empty() || ((*value)[0] != '/' && (*value)[0] != '[')) {
    return malformed_inline_image("inline image colour space is neither a name nor an array");
  }
  if ((*value)[0] == '[') {
    // Lexing starts after the bracket and reads only the family name: an Indexed image stores one
    // palette index a pixel whatever its base, so the rest of the array has no bearing on the
    // length.
    auto token = next_content_token(*value, 1);
    if (!token) return std::unexpected(token.error());
    if (token->kind != TokenKind::Name) return malformed_inline_image("inline image colour space array");
    auto family = decode_name(std::string_view(*value).substr(token->start + 1, token->end - token->start - 1));
    if (!family) return std::unexpected(family.error());
    if (*family != "Indexed" && *family != "I")
      return malformed_inline_image(fmt::format("inline image colour space array /{}", *family));
    return 1;
  }
  auto name = decode_name(std::string_view(*value).substr(1));
  if (!name) return std::unexpected(name.error());
  if (*name == "G" || *name == "I" || *name == "Indexed" || *name == "DeviceGray") return 1;
  if (*name == "RGB" || *name == "DeviceRGB") return 3;
  if (*name == "CMYK" || *name == "DeviceCMYK") return 4;
  if (auto found = named.find(*name); found != named.end()) return component_count(found->second);
  return malformed_inline_image(fmt::format("unknown inline image colour space /{}", *name));
}

// Whether the tokens after a candidate EI read as content.
bool content_follows(std::string_view content, std::size_t at) {
  // Running out of content counts as success, so an EI at the very end is accepted. Operands are
  // not matched to their operators; the tokens only have to look like content.
  for (int i = 0; i < kTokensChecked; ++i) {
    auto token = next_content_token(content, at);
    if (!token) return false;
    const std::string_view text = content.substr(token->start, token->end - token->start);
    switch (token->kind) {
      case TokenKind::End: return true;
      case TokenKind::Number:
      case TokenKind::String:
      case TokenKind::ArrayOpen:
      case TokenKind::ArrayClose:
      case TokenKind::DictOpen:
      case TokenKind::DictClose: break;
      case TokenKind::Name:
        // Bytes outside visible ASCII suggest binary data that happens to contain a slash.
        if (!std::ranges::all_of(text, [](char c) { return c >= 0x21 && c <= 0x7E; })) return false;
        break;
      case TokenKind::Word:
        if (std::ranges::find(kOperators, text) == kOperators.end()) return false;
        break;
      case TokenKind::BadNumber:
      case TokenKind::Delimiter: return false;
    }
    at = token->end;
  }
  return true;
}

}  // namespace

// The view points into the static table or, for a key not listed there, at the caller's own text,
// which must then outlive it.
std::string_view expand_inline_image_key(std::string_view key) {
  for (const auto& [written, full] : kAbbreviations) {
    if (key == written) return full;
  }
  return key;
}

// `left_out` must hold full names: with ColorSpace in it, both /CS and /ColorSpace are dropped.
// The other entries are appended to `out` in order, with their keys as written.
void remaining_inline_image_entries(const InlineEntries& entries, std::span<const std::string_view> left_out,
                                    InlineEntries& out) {
  for (const auto& entry : entries) {
    if (std::ranges::find(left_out, expand_inline_image_key(entry.first)) == left_out.end()) out.push_back(entry);
  }
}

// Looks at the key alone, whatever its value; read_inline_image chooses between scanning and
// computing by it.
bool has_inline_filter(const InlineEntries& entries) {
  return std::ranges::any_of(entries, [](const auto& entry) { return entry.first == "Filter" || entry.first == "F"; });
}

std::expected<std::uint64_t, ConvertError> inline_integer_entry(const InlineEntries& entries,
                                                                std::string_view short_key, std::string_view full_key) {
  const std::string* value = first_value(entries, short_key, full_key);
  if (value == nullptr) return malformed_inline_image(fmt::format("inline image lacks /{}", full_key));
  std::string_view digits = *value;
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The digit test rejects an empty value, -1 and 8.0, while the from_chars error catches numbers
  // above 64 bits; +16 has lost its sign by now and reads as 16.
  const bool only_digits = !digits.empty() && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
  if (!only_digits || error != std::errc() || end != digits.data() + digits.size()) {
    return malformed_inline_image(fmt::format("inline image /{} is not an integer", full_key));
  }
  return number;
}

// Rows start on byte boundaries: 10 pixels of 1-bit gray take 10 bits, so 2 bytes, and 3 such rows
// take 6.
std::expected<std::uint64_t, ConvertError> inline_image_data_length(const InlineEntries& entries,
                                                                    const NamedColorSpaces& named) {
  auto width = inline_integer_entry(entries, "W", "Width");
  if (!width) return width;
  auto height = inline_integer_entry(entries, "H", "Height");
  if (!height) return height;
  const std::string* mask = first_value(entries, "IM", "ImageMask");
  std::uint64_t row_bits = *width;
  // A stencil mask has one bit a pixel by definition, so row_bits is already right and neither
  // depth nor colour space is required.
  if (mask == nullptr || *mask != "true") {
    auto bits = inline_integer_entry(entries, "BPC", "BitsPerComponent");
    if (!bits) return bits;
    auto count = components(entries, named);
    if (!count) return count;
    row_bits = saturating_mul(saturating_mul(*width, *bits), *count);
  }
  // Rounds up without adding 7 first, which would wrap for a saturated row_bits.
  const std::uint64_t row_bytes = row_bits / 8 + (row_bits % 8 != 0);
  return saturating_mul(*height, row_bytes);
}

// Candidates that fail a test move the search on by one byte, so EI within compressed data is
// passed over unless whitespace surrounds it and the bytes after it read as content.
std::expected<InlineDataEnd, ConvertError> find_inline_image_end(std::string_view content, std::size_t data_start) {
  for (std::size_t i = data_start; i + 2 <= content.size(); ++i) {
    if (content[i] != 'E' || content[i + 1] != 'I') continue;
    if (i == 0 || !is_pdf_white(content[i - 1])) continue;
    if (i + 2 < content.size() && !is_pdf_white(content[i + 2])) continue;
    if (!content_follows(content, i + 2)) continue;
    // The whitespace byte before EI is a separator, not data: in "ID ab EI" the data starts at 3
    // and ends at 5, and reading resumes at 8. With EI right at data_start, that byte is the one
    // after ID, so the data is empty and stepping back would put its end before its start.
    return InlineDataEnd{i == data_start ? i : i - 1, i + 2};
  }
  return malformed_inline_image("inline image without EI");
}

// `position` must lie past the BI operator, since the loop accepts no word but ID where a key is
// due.
std::expected<ReadInlineImage, ConvertError> read_inline_image(std::string_view content, std::size_t position,
                                                               const NamedColorSpaces& named) {
  InlineImage image;
  std::size_t at = position;
  while (true) {
    auto token = next_content_token(content, at);
    if (!token) return std::unexpected(token.error());
    const std::string_view text = content.substr(token->start, token->end - token->start);
    if (token->kind == TokenKind::End) return malformed_inline_image("inline image without ID");
    if (token->kind == TokenKind::Word && text == "ID") {
      at = token->end;
      break;
    }
    if (token->kind != TokenKind::Name) return malformed_inline_image("unexpected token in inline image dictionary");
    auto key = decode_name(text.substr(1));
    if (!key) return std::unexpected(key.error());
    auto first = next_content_token(content, token->end);
    if (!first) return std::unexpected(first.error());
    if (first->kind == TokenKind::End) return malformed_inline_image("inline image dictionary ends without a value");
    // Without this test, a key lacking its value would swallow ID, and the image data would be
    // read as dictionary entries.
    if (first->kind == TokenKind::Word && content.substr(first->start, first->end - first->start) == "ID") {
      return malformed_inline_image(fmt::format("inline image key /{} has no value", *key));
    }
    auto end = skip_compound_value(content, first->kind, first->end);
    if (!end) return std::unexpected(end.error());
    // The value is kept as its exact source text, nested arrays and dictionaries included, so it
    // can be written back unchanged.
    image.entries.emplace_back(std::move(*key), std::string(content.substr(first->start, *end - first->start)));
    at = *end;
  }
  // Exactly one whitespace byte separates ID from the data; further ones belong to the data.
  if (at >= content.size() || !is_pdf_white(content[at]))
    return malformed_inline_image("ID must be followed by whitespace");
  const std::size_t data_start = at + 1;

  InlineDataEnd end;
  if (has_inline_filter(image.entries)) {
    auto found = find_inline_image_end(content, data_start);
    if (!found) return std::unexpected(found.error());
    end = *found;
  } else {
    auto length = inline_image_data_length(image.entries, named);
    if (!length) return std::unexpected(length.error());
    // The byte at `at` exists, so data_start is at most the content size and the subtraction
    // cannot wrap. Adding the length to data_start before comparing could overflow.
    if (*length > content.size() - data_start) return malformed_inline_image("inline image data is not followed by EI");
    end.data_end = data_start + static_cast<std::size_t>(*length);
    std::size_t ei = end.data_end;
    while (ei < content.size() && is_pdf_white(content[ei])) ++ei;
    // Checks the computed length against the content: if the entries give a wrong size, EI is
    // unlikely to stand here.
    const bool ei_follows =
        content.substr(ei, 2) == "EI" && (ei + 2 == content.size() || is_pdf_white(content[ei + 2]));
    if (!ei_follows) return malformed_inline_image("inline image data is not followed by EI");
    end.after_ei = ei + 2;
  }
  image.data = std::string(content.substr(data_start, end.data_end - data_start));
  return ReadInlineImage{std::move(image), end.after_ei};
}

// Writes values and data as they are and escapes only keys. The text ends directly after EI, so
// the caller must put whitespace before whatever follows.
std::string write_inline_image(const InlineImage& image) {
  static constexpr std::string_view kEscaped = "#()<>[]{}/%";
  std::string out = "BI";
  for (const auto& [key, value] : image.entries) {
    out += " /";
    for (char c : key) {
      // The cast makes bytes from 0x80 up compare as positive numbers where char is signed. A key
      // "A B" comes out as A#20B, and a literal # as #23, so that decoding does not take it for an
      // escape.
      const auto byte = static_cast<std::uint8_t>(c);
      if (byte >= 0x21 && byte <= 0x7E && kEscaped.find(c) == std::string_view::npos) {
        out += c;
      } else {
        out += fmt::format("#{:02X}", byte);
      }
    }
    out += ' ';
    out += value;
  }
  out += " ID ";
  out += image.data;
  // The newline separates the data from EI and is not counted as data when the image is read
  // again.
  out += "\nEI";
  return out;
}

}  // namespace folv::color
