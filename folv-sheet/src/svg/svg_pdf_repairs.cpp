/*
 * Replaces the zero-length dashes in PDF content streams with very short ones. The text overload
 * lexes a stream, gathers operands until an operator ends them, and splices in a new dash setting
 * where one is needed, copying all other bytes unchanged. The document overload first collects the
 * ids of streams that hold drawing operators, then decodes each, passes it to the text overload
 * and packs it again if it changed.
 */
#include "svg/svg_pdf_repairs.hpp"

#include <set>
#include <vector>

#include "content_tokens.hpp"
#include "folv/core/text.hpp"
#include "folv/pdf/flate.hpp"
#include "folv/pdf/stream_decode.hpp"

namespace folv::sheet {
namespace {

// The length a zero dash is given, in the stroke's user space (CSS pixels here): far
// below what a device shows, well above a viewer's zero test.
constexpr double kDotDash = 0.002;

struct DashPattern {
  std::vector<double> lengths;
  double phase = 0;
};

// The dash pattern that the operands of a "d" set: "[" numbers "]" and a number.
std::optional<DashPattern> dash_of(const std::vector<content_tokens::Token>& operands) {
  // Three tokens are the least that fit, as in "[] 0", which gives an empty pattern. The size test
  // comes first because the index size - 2 relies on it.
  if (operands.size() < 3 || operands.front().text != "[" || operands[operands.size() - 2].text != "]") {
    return std::nullopt;
  }
  DashPattern dash;
  for (std::size_t i = 1; i + 2 < operands.size(); ++i) {
    const auto length = operands[i].number();
    if (!length) return std::nullopt;
    dash.lengths.push_back(*length);
  }
  const auto phase = operands.back().number();
  if (!phase) return std::nullopt;
  dash.phase = *phase;
  return dash;
}

// The pattern with each zero dash lengthened at the cost of the gap after it, and the
// phase moved by half that length so that each dash stays centred where it was.
std::optional<std::string> lengthened(DashPattern dash) {
  if (dash.lengths.size() % 2 == 1) dash.lengths.insert(dash.lengths.end(), dash.lengths.begin(), dash.lengths.end());
  bool changed = false;
  for (std::size_t i = 0; i + 1 < dash.lengths.size(); i += 2) {
    // The gap must exceed 0.004 so that it stays longer than the new dash. "[0 4]" turns into
    // 0.002 and 3.998, and the sum of 4 keeps the dots' spacing.
    if (dash.lengths[i] == 0 && dash.lengths[i + 1] > 2 * kDotDash) {
      dash.lengths[i] = kDotDash;
      dash.lengths[i + 1] -= kDotDash;
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  std::string text = "[";
  for (std::size_t i = 0; i < dash.lengths.size(); ++i) {
    if (i > 0) text += ' ';
    text += core::text::display(static_cast<float>(dash.lengths[i]));
  }
  text += "] ";
  // A phase of 0 becomes 0.001, which puts the path's start in the middle of the first dash.
  text += core::text::display(static_cast<float>(dash.phase + kDotDash / 2));
  text += " d";
  return text;
}

}  // namespace

std::optional<std::string> lengthen_zero_dashes(std::string_view content) {
  using content_tokens::TokenKind;
  content_tokens::Lexer lexer(content);
  std::vector<content_tokens::Token> operands;
  std::string out;
  // Offset in `content` up to which `out` is complete. In "1 w [0 4] 0 d S" the first four bytes
  // are copied, the new setting is added, and this moves past the "d".
  std::size_t copied = 0;
  for (;;) {
    auto token = lexer.next();
    // Content the lexer cannot read is left as it is.
    if (!token) return std::nullopt;
    if (token->kind == TokenKind::End) break;
    if (token->kind != TokenKind::Word) {
      operands.push_back(*token);
      continue;
    }
    if (token->text == "d") {
      const auto dash = dash_of(operands);
      if (const auto text = dash ? lengthened(*dash) : std::nullopt) {
        out.append(content.substr(copied, operands.front().start - copied));
        out += *text;
        copied = lexer.at();
      }
    } else if (token->text == "ID" && !lexer.skip_inline_data()) {
      // Inline image data is raw bytes that would lex as false operators. If its end isn't found,
      // replacements already made are dropped too.
      return std::nullopt;
    }
    // Operands belong to one operator only; leftovers would keep "[" from being the first token of
    // a later "d".
    operands.clear();
  }
  if (copied == 0) return std::nullopt;
  out.append(content.substr(copied));
  return out;
}

std::expected<void, std::string> lengthen_zero_dashes(pdf::Document& document) {
  // A set, so a stream shared by several pages is rewritten once. Collecting first also avoids
  // replacing objects while they are iterated.
  std::set<pdf::ObjectId> contents;
  for (const auto& [id, object] : document.objects()) {
    if (const pdf::Stream* stream = object.as_stream()) {
      const pdf::Object* subtype = stream->dict.get("Subtype");
      const pdf::Object* pattern = stream->dict.get("PatternType");
      if ((subtype && subtype->as_name() == "Form") || (pattern && pattern->as_integer() == 1)) contents.insert(id);
    } else if (const pdf::Dictionary* dict = object.as_dictionary()) {
      const pdf::Object* type = dict->get("Type");
      const pdf::Object* page_contents = dict->get("Contents");
      if (!type || type->as_name() != "Page" || !page_contents) continue;
      if (auto id = page_contents->as_reference()) contents.insert(*id);
      if (const pdf::Array* parts = page_contents->as_array()) {
        for (const pdf::Object& part : *parts) {
          if (auto part_id = part.as_reference()) contents.insert(*part_id);
        }
      }
    }
  }
  for (const pdf::ObjectId id : contents) {
    pdf::Object* object = document.find(id);
    if (object == nullptr || object->as_stream() == nullptr) continue;
    auto decoded = pdf::decode_stream(document, *object->as_stream());
    if (!decoded) return std::unexpected(decoded.error().message());
    auto repaired = lengthen_zero_dashes(**decoded);
    if (!repaired) continue;
    auto packed = pdf::flate_encode(*repaired, 6);
    if (!packed) return std::unexpected(packed.error());
    // Copied before the object is overwritten, to keep entries such as a form's matrix and
    // resources. The old decode parameters must go, since they describe the replaced filters.
    pdf::Dictionary dict = object->as_stream()->dict;
    dict.set("Filter", pdf::Object::name("FlateDecode"));
    dict.remove("DecodeParms");
    *object = pdf::Stream::make(std::move(dict), std::move(*packed), true);
  }
  return {};
}

}  // namespace folv::sheet
