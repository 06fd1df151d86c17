/*
 * Rewrites the glyph procedures of a Type 3 font so that the colours they set become output
 * colours. The font's own resources are converted first, because the names they define are what
 * the glyph content is rewritten against; the glyphs are walked next, and the resource scope is
 * closed last. Results go into a copy of the font dictionary, which is handed back only when it
 * differs from the source.
 */
#include "content/type3_font.hpp"

#include <fmt/format.h>

#include "content/byte_classes.hpp"
#include "content/content_rewrite.hpp"
#include "converter/convert_blob.hpp"
#include "converter/convert_error_texts.hpp"
#include "content/convert_resources.hpp"
#include "folv/core/ascii.hpp"
#include "folv/pdf/stream_decode.hpp"
#include "content/form_xobject.hpp"
#include "content/resource_walk.hpp"

namespace folv::color {
namespace {

std::unexpected<ConvertError> malformed_type3(std::string text) {
  return std::unexpected(ConvertError::malformed(std::move(text)));
}

bool is_type3_digit(char c) { return c >= '0' && c <= '9'; }

// An optional sign, then digits with an optional fraction and exponent, or inf, infinity or
// nan in any letter case.
bool reads_as_number(std::string_view piece) {
  if (!piece.empty() && (piece[0] == '+' || piece[0] == '-')) piece.remove_prefix(1);
  if (core::equals_ignoring_ascii_case(piece, "inf") || core::equals_ignoring_ascii_case(piece, "infinity") ||
      core::equals_ignoring_ascii_case(piece, "nan")) {
    return true;
  }
  std::size_t at = 0;
  std::size_t digits = 0;
  while (at < piece.size() && is_type3_digit(piece[at])) ++at, ++digits;
  if (at < piece.size() && piece[at] == '.') {
    ++at;
    while (at < piece.size() && is_type3_digit(piece[at])) ++at, ++digits;
  }
  // Digits on both sides of the point count together: "5." and ".5" go on, while ".", a lone sign
  // and the empty piece stop here.
  if (digits == 0) return false;
  if (at < piece.size() && (piece[at] == 'e' || piece[at] == 'E')) {
    ++at;
    if (at < piece.size() && (piece[at] == '+' || piece[at] == '-')) ++at;
    const std::size_t exponent = at;
    while (at < piece.size() && is_type3_digit(piece[at])) ++at;
    // An exponent needs a digit of its own, so "1e" and "1e+" are no numbers.
    if (at == exponent) return false;
  }
  // Leftover characters, as in "12abc", make the piece no number.
  return at == piece.size();
}

}  // namespace

// In "500 0 0 0 750 750 d1" the six operands read as numbers and "d1" is returned. The result is a
// view into `content` and must not outlive it.
std::string_view first_glyph_operator(std::string_view content) {
  std::size_t at = 0;
  while (at < content.size()) {
    while (at < content.size() && is_pdf_white(content[at])) ++at;
    const std::size_t start = at;
    while (at < content.size() && !is_pdf_white(content[at])) ++at;
    const std::string_view piece = content.substr(start, at - start);
    if (!piece.empty() && !reads_as_number(piece)) return piece;
  }
  return {};
}

WalkResult convert_glyph_procedure(ConversionContext& context, const pdf::Object& glyph,
                                   const NamedColorSpaces& named) {
  const pdf::Stream* stream = glyph.as_stream();
  if (stream == nullptr) {
    return malformed_type3(fmt::format("glyph procedure is a {}, expected a stream", pdf::object_type_name(glyph)));
  }
  auto decoded = pdf::decode_stream(context.document, *stream);
  if (!decoded) return std::unexpected(stream_decode_error(decoded.error()));
  // A glyph opened by d1 is painted in the colour current where it is shown, and colour operators
  // inside it have no effect, so its stream needs no rewriting.
  if (first_glyph_operator(**decoded) == "d1") {
    if (!context.scopes.empty()) context.scopes.back().uncoloured_glyphs = true;
    return std::nullopt;
  }
  auto content = rewrite_scope_content(context, **decoded, named);
  if (!content) return std::unexpected(with_context(std::move(content.error()), "glyph content"));
  // Unchanged text keeps the source stream, with its own encoding, instead of compressing it
  // again.
  if (content->text == **decoded) return std::nullopt;
  auto restreamed = restream_content(*stream, content->text, std::nullopt);
  if (!restreamed) return std::unexpected(restreamed.error());
  return pdf::Object(std::move(*restreamed));
}

WalkResult convert_type3_font(ConversionContext& context, const pdf::Object& font, const NamedColorSpaces& named) {
  const pdf::Dictionary* dict = font.as_dictionary();
  if (dict == nullptr)
    return malformed_type3(fmt::format("font is a {}, expected a dictionary", pdf::object_type_name(font)));
  const pdf::Object* subtype = dict->get("Subtype");
  // A missing /Subtype, or one that is no name, also counts as another kind of font and is kept
  // without an error.
  if (subtype == nullptr || !subtype->as_name() || name_text(*subtype->as_name()) != "Type3") return std::nullopt;
  auto char_procs = get_resource_dict(context.document, *dict, "CharProcs");
  if (!char_procs) return std::unexpected(char_procs.error());
  if (!*char_procs) return malformed_type3("Type3 font without /CharProcs");
  pdf::Dictionary copy = *dict;
  std::optional<std::pair<NamedColorSpaces, pdf::Dictionary>> own;
  if (const pdf::Object* value = dict->get("Resources")) {
    auto resources = resolve_dictionary(context.document, *value, "/Resources");
    if (!resources) return std::unexpected(resources.error());
    auto converted = convert_resources(context, **resources);
    if (!converted) return std::unexpected(converted.error());
    own = std::move(*converted);
  }
  // `own` stays empty without /Resources, and the glyphs then see the caller's names.
  auto glyphs = walk_char_procs_dict(context, **char_procs, own ? own->first : named);
  if (!glyphs) return std::unexpected(glyphs.error());
  if (*glyphs) copy.set("CharProcs", pdf::Object(std::move(**glyphs)));
  if (own) {
    // Closing has to follow the walk, since convert_glyph_procedure marks the innermost scope of
    // the context.
    if (auto closed = close_resource_scope(context, own->second); !closed) return std::unexpected(closed.error());
    copy.set("Resources", pdf::Object(std::move(own->second)));
  }
  if (copy == *dict) return std::nullopt;
  return pdf::Object(std::move(copy));
}

}  // namespace folv::color
