/*
 * Loads the bundled font with FreeType into plain lookup tables, then encodes, measures and embeds
 * text from those tables without keeping FreeType objects. Text goes from UTF-8 to glyph ids, and
 * the ids serve directly as the two-byte character codes of the content stream. The set of ids
 * used then drives the width array and the ToUnicode map of the embedded font. These parts must
 * agree on the numbering, which is why the identity encoding is used throughout. Glyph 0 means "no
 * glyph" everywhere.
 */
#include "folv/sheet/builtin_font.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include <unicode/utf8.h>

#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "folv/core/text.hpp"
#include "folv/pdf/flate.hpp"
#include "folv/sheet/writer/writer_utils.hpp"

namespace folv::sheet {
namespace {

// The largest char32_t value, so that std::min in FontFace::parse replaces it with the first real
// code point found.
constexpr char32_t kNoCodePoint = 0xFFFFFFFF;
constexpr std::string_view kFontName = "Roboto-Regular";
// A CMap may hold at most 100 entries between one beginbfchar and its endbfchar.
constexpr std::size_t kEntriesPerBlock = 100;

// The code space covers two-byte codes, matching the bytes that encode_text_glyphs writes.
constexpr std::string_view kCMapHeader =
    "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
    "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
    "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
constexpr std::string_view kCMapTrailer = "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";

struct LibraryFree {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceFree {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};

FontError parse_error(std::string text) { return FontError(FontError::FontParse{std::move(text)}); }
FontError embedding_error(std::string text) { return FontError(FontError::FontEmbedding{std::move(text)}); }

std::string freetype_error(FT_Error error) {
  const char* text = FT_Error_String(error);
  // FreeType returns null when it was built without its error texts, so the number is reported
  // instead.
  return text != nullptr ? text : fmt::format("FreeType error {}", error);
}

// Platform 0, platform 3 with encoding 1, and platform 3 with encoding 10 in
// format 12 or 13.
bool is_unicode_subtable(FT_CharMap charmap) {
  if (charmap->platform_id == TT_PLATFORM_APPLE_UNICODE) return true;
  if (charmap->platform_id != TT_PLATFORM_MICROSOFT) return false;
  if (charmap->encoding_id == TT_MS_ID_UNICODE_CS) return true;
  if (charmap->encoding_id != TT_MS_ID_UCS_4) return false;
  FT_Long format = FT_Get_CMap_Format(charmap);
  return format == 12 || format == 13;
}

// Font units to thousandths of an em, halves away from zero.
std::int64_t to_thousandths(double value, std::uint16_t units_per_em) {
  // For example, 1229 units at 2048 per em give 600.1, stored as 600. The divisor is not zero
  // because FontFace::parse rejects such a font.
  return static_cast<std::int64_t>(std::round(value * 1000.0 / units_per_em));
}

// Code points above U+FFFF become a surrogate pair: U+1F600 leaves 0xF600 after the subtraction,
// whose upper bits 0x3D and lower bits 0x200 give D83DDE00. The caller must rule out surrogates
// and values above U+10FFFF.
std::string utf16_hex(char32_t c) {
  if (c < 0x10000) return fmt::format("{:04X}", static_cast<unsigned>(c));
  char32_t v = c - 0x10000;
  return fmt::format("{:04X}{:04X}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
}

}  // namespace

std::string FontError::message() const {
  // Needs an overload for every alternative of the error; std::visit does not compile if one is
  // missing.
  struct Visitor {
    std::string operator()(const FontParse& e) const { return "font parse error: " + e.text; }
    std::string operator()(const NoGlyph& e) const {
      return fmt::format("character {} (U+{:04X}) has no glyph in the bundled font",
                         core::text::quoted_character(static_cast<char32_t>(e.character)),
                         static_cast<std::uint32_t>(e.character));
    }
    std::string operator()(const NoHorizontalMetrics& e) const {
      return fmt::format("glyph {} has no horizontal metrics", e.glyph);
    }
    std::string operator()(const FontEmbedding& e) const { return "font embedding error: " + e.text; }
  };
  return std::visit(Visitor{}, detail_);
}

std::expected<FontFace, FontError> FontFace::parse(std::span<const unsigned char> data) {
  FT_Library raw_library = nullptr;
  if (FT_Error error = FT_Init_FreeType(&raw_library)) return std::unexpected(parse_error(freetype_error(error)));
  // Declared before the face so that it is destroyed after it: a face must be released while its
  // library still exists.
  std::unique_ptr<FT_LibraryRec_, LibraryFree> library(raw_library);
  FT_Face raw_face = nullptr;
  if (FT_Error error =
          FT_New_Memory_Face(library.get(), data.data(), static_cast<FT_Long>(data.size()), 0, &raw_face)) {
    return std::unexpected(parse_error(freetype_error(error)));
  }
  std::unique_ptr<FT_FaceRec_, FaceFree> ft(raw_face);
  // Every later conversion to points or thousandths divides by the units per em, so zero is
  // refused here.
  if (!FT_IS_SFNT(ft.get()) || ft->units_per_EM == 0) {
    return std::unexpected(parse_error("not a TrueType font with units per em"));
  }

  FontFace face;
  face.data_ = data;
  face.units_per_em_ = ft->units_per_EM;
  face.bbox_ = {static_cast<std::int16_t>(ft->bbox.xMin), static_cast<std::int16_t>(ft->bbox.yMin),
                static_cast<std::int16_t>(ft->bbox.xMax), static_cast<std::int16_t>(ft->bbox.yMax)};
  // Ascent and descent from hhea, unless the OS/2 table asks for its typographic values
  // (fsSelection bit 7, USE_TYPO_METRICS).
  face.ascender_ = ft->ascender;
  face.descender_ = ft->descender;
  // FreeType marks an absent OS/2 table with version 0xFFFF, in which case its fields mean
  // nothing.
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft.get(), FT_SFNT_OS2));
      os2 != nullptr && os2->version != 0xFFFF) {
    constexpr FT_UShort kUseTypoMetrics = 1u << 7;
    if ((os2->fsSelection & kUseTypoMetrics) != 0) {
      face.ascender_ = os2->sTypoAscender;
      face.descender_ = os2->sTypoDescender;
    }
    // The field exists from version 2 of the table on. Without it the capital height stays unset,
    // the font can still measure text, but embed_bundled_font refuses it.
    if (os2->version >= 2) face.cap_height_ = os2->sCapHeight;
  }

  auto glyph_count = static_cast<std::size_t>(ft->num_glyphs);
  face.code_points_.assign(glyph_count, kNoCodePoint);
  for (FT_Int i = 0; i < ft->num_charmaps; ++i) {
    FT_CharMap charmap = ft->charmaps[i];
    // Selecting the charmap also fails for subtables that only list variation sequences, which
    // cannot be walked character by character.
    if (!is_unicode_subtable(charmap) || FT_Set_Charmap(ft.get(), charmap) != 0) continue;
    FT_UInt glyph = 0;
    // FreeType signals the end of the charmap with glyph 0, so glyph 0 never receives a code
    // point.
    for (FT_ULong c = FT_Get_First_Char(ft.get(), &glyph); glyph != 0; c = FT_Get_Next_Char(ft.get(), c, &glyph)) {
      // A damaged charmap may name glyphs the font does not have; such an id would index past the
      // end of the table.
      if (glyph >= glyph_count) continue;
      // The first charmap to map a character wins; later ones only add characters that are still
      // missing.
      face.glyphs_.emplace(static_cast<char32_t>(c), static_cast<std::uint16_t>(glyph));
      // When several characters share a glyph, the lowest is kept for the way back: a glyph used
      // for both U+0020 and U+00A0 is reported as U+0020.
      face.code_points_[glyph] = std::min(face.code_points_[glyph], static_cast<char32_t>(c));
    }
  }

  face.advances_.resize(glyph_count);
  for (std::size_t glyph = 0; glyph < glyph_count; ++glyph) {
    FT_Fixed advance = 0;
    // Unscaled loading gives font units, so no size has to be set on the face. The range check
    // keeps the cast to 16 bits exact, and one unusable advance fails the whole font.
    if (FT_Get_Advance(ft.get(), static_cast<FT_UInt>(glyph), FT_LOAD_NO_SCALE, &advance) != 0 || advance < 0 ||
        advance > 0xFFFF) {
      return std::unexpected(parse_error(fmt::format("glyph {} has no usable advance", glyph)));
    }
    face.advances_[glyph] = static_cast<std::uint16_t>(advance);
  }
  return face;
}

// Returns 0 for an unmapped character; callers must test for it, as glyph_ids_for_text does.
std::uint16_t FontFace::glyph_for(char32_t c) const {
  auto found = glyphs_.find(c);
  return found == glyphs_.end() ? 0 : found->second;
}

std::optional<char32_t> FontFace::code_point_of(std::uint16_t glyph) const {
  if (glyph >= code_points_.size() || code_points_[glyph] == kNoCodePoint) return std::nullopt;
  return code_points_[glyph];
}

std::expected<std::uint16_t, FontError> FontFace::advance(std::uint16_t glyph) const {
  if (glyph >= advances_.size()) return std::unexpected(FontError(FontError::NoHorizontalMetrics{glyph}));
  return advances_[glyph];
}

std::expected<const FontFace*, FontError> bundled_font_face() {
  // Parsed once, on the first call, even with several threads calling. A failure is kept as well
  // and returned each time, and the pointer stays valid for the rest of the program.
  static const std::expected<FontFace, FontError> face = FontFace::parse(builtin_font_data());
  if (!face) return std::unexpected(face.error());
  return &*face;
}

// Stops at the first character without a glyph, so a caller gets either the ids of the whole text
// or an error.
std::expected<std::vector<std::uint16_t>, FontError> glyph_ids_for_text(const FontFace& face, std::string_view text) {
  std::vector<std::uint16_t> glyphs;
  // An upper bound, since a code point takes at least one byte.
  glyphs.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    UChar32 c = 0;
    U8_NEXT(text.data(), i, text.size(), c);
    // Malformed UTF-8 turns into the replacement character, which still needs a glyph of its own,
    // or the text fails with NoGlyph for U+FFFD.
    if (c < 0) c = 0xFFFD;
    std::uint16_t glyph = face.glyph_for(static_cast<char32_t>(c));
    if (glyph == 0) return std::unexpected(FontError(FontError::NoGlyph{static_cast<char32_t>(c)}));
    glyphs.push_back(glyph);
  }
  return glyphs;
}

std::expected<std::string, FontError> encode_text_glyphs(const FontFace& face, std::string_view text) {
  auto glyphs = glyph_ids_for_text(face, text);
  if (!glyphs) return std::unexpected(glyphs.error());
  std::string bytes;
  bytes.reserve(glyphs->size() * 2);
  for (std::uint16_t glyph : *glyphs) {
    // High byte first, as Identity-H reads its codes: glyph 0x0123 becomes the bytes 01 23.
    bytes += static_cast<char>(glyph >> 8);
    bytes += static_cast<char>(glyph & 0xFF);
  }
  return bytes;
}

std::expected<std::uint16_t, FontError> glyph_advance(const FontFace& face, std::uint16_t glyph) {
  return face.advance(glyph);
}

std::expected<double, FontError> measure_text_width(const FontFace& face, std::string_view text, double size_pt) {
  auto glyphs = glyph_ids_for_text(face, text);
  if (!glyphs) return std::unexpected(glyphs.error());
  // Summed as whole font units, so no rounding builds up along the text. Advances totalling 5120
  // units at 2048 per em and 8 pt give 20 pt. Kerning is not counted, and an empty text is 0 wide.
  std::uint64_t units = 0;
  for (std::uint16_t glyph : *glyphs) {
    auto advance = face.advance(glyph);
    if (!advance) return std::unexpected(advance.error());
    units += *advance;
  }
  return size_pt * static_cast<double>(units) / face.units_per_em();
}

std::expected<std::string, FontError> to_unicode_cmap(const FontFace& face, const GlyphSet& glyphs) {
  if (!glyphs.empty() && !face.has_cmap()) return std::unexpected(parse_error("font has no cmap table"));
  std::vector<std::string> entries;
  entries.reserve(glyphs.size());
  for (std::uint16_t glyph : glyphs) {
    auto c = face.code_point_of(glyph);
    // Glyph 0 ends up here too, because parsing never gives it a code point.
    if (!c) {
      return std::unexpected(embedding_error(fmt::format("glyph {} has no Unicode mapping for ToUnicode", glyph)));
    }
    // Neither range has a UTF-16 form, so utf16_hex would write a wrong value for it.
    if ((*c >= 0xD800 && *c <= 0xDFFF) || *c > 0x10FFFF) {
      return std::unexpected(embedding_error(
          fmt::format("glyph {} maps to invalid code point U+{:04X}", glyph, static_cast<std::uint32_t>(*c))));
    }
    // The glyph id stands on the left because it is also the character code: glyph 37 drawn for
    // "A" gives <0025> <0041>.
    entries.push_back(fmt::format("<{:04X}> <{}>", glyph, utf16_hex(*c)));
  }
  std::string cmap(kCMapHeader);
  for (std::size_t start = 0; start < entries.size(); start += kEntriesPerBlock) {
    std::size_t end = std::min(entries.size(), start + kEntriesPerBlock);
    // The count must equal the number of lines in the block; 250 entries make blocks of 100, 100
    // and 50. An empty set makes no block at all.
    cmap += fmt::format("{} beginbfchar\n", end - start);
    for (std::size_t i = start; i < end; ++i) (cmap += entries[i]) += '\n';
    cmap += "endbfchar\n";
  }
  cmap += kCMapTrailer;
  return cmap;
}

// Everything that can fail is done before the first object is added, so an error leaves the
// document as it was.
std::expected<pdf::ObjectId, FontError> embed_bundled_font(const FontFace& face, pdf::Document& document,
                                                           const GlyphSet& glyphs) {
  // The set is ordered, so checking its highest id covers all of them. The cast below cannot
  // truncate, because the glyph count is then no larger than a 16-bit id.
  if (!glyphs.empty() && *glyphs.rbegin() >= face.glyph_count()) {
    auto outside = *glyphs.lower_bound(static_cast<std::uint16_t>(face.glyph_count()));
    return std::unexpected(
        embedding_error(fmt::format("glyph {} is outside the font ({} glyphs)", outside, face.glyph_count())));
  }
  pdf::Array widths;
  widths.reserve(glyphs.size() * 2);
  for (std::uint16_t glyph : glyphs) {
    auto advance = face.advance(glyph);
    if (!advance) return std::unexpected(advance.error());
    // Each glyph takes two elements of /W, its id and an array with its single width: glyph 37
    // with 1229 of 2048 units is written as 37 [600].
    widths.push_back(pdf::Object::integer(glyph));
    pdf::Array width;
    width.push_back(pdf::Object::integer(to_thousandths(*advance, face.units_per_em())));
    widths.emplace_back(std::move(width));
  }
  auto cmap = to_unicode_cmap(face, glyphs);
  if (!cmap) return std::unexpected(cmap.error());
  if (!face.cap_height()) return std::unexpected(parse_error("font has no capital height"));

  auto metric = [&](double value) { return pdf::Object::integer(to_thousandths(value, face.units_per_em())); };
  const auto& bbox = face.bbox();
  // The same name has to stand in the descriptor, the CID font and the Type0 font.
  pdf::Object name = pdf::Object::name(glyph_set_digest(glyphs) + "+" + std::string(kFontName));
  std::string_view data(reinterpret_cast<const char*>(face.data().data()), face.data().size());
  auto compressed = pdf::flate_encode(data, 6);
  if (!compressed) return std::unexpected(embedding_error("flate: " + compressed.error()));

  // /Length1 is the length before compression. The font goes in whole, so its glyph ids keep their
  // numbers, as the identity mapping below requires.
  pdf::ObjectId file = document.add(
      pdf::Stream::make(pdf::Dictionary{{"Length1", pdf::Object::integer(static_cast<std::int64_t>(data.size()))},
                                        {"Filter", pdf::Object::name("FlateDecode")}},
                        std::move(*compressed), true));
  pdf::ObjectId descriptor = document.add(
      pdf::Dictionary{{"Type", pdf::Object::name("FontDescriptor")},
                      {"FontName", name},
                      {"Flags", pdf::Object::integer(32)},
                      {"FontBBox", pdf::Array{metric(bbox[0]), metric(bbox[1]), metric(bbox[2]), metric(bbox[3])}},
                      {"Ascent", metric(face.ascender())},
                      {"Descent", metric(face.descender())},
                      {"CapHeight", metric(*face.cap_height())},
                      {"ItalicAngle", pdf::Object::integer(0)},
                      {"StemV", pdf::Object::integer(80)},
                      {"FontFile2", pdf::Object(file)}});
  // A glyph missing from /W would get the default width 0 and be overprinted by the next one, so
  // the set must contain every glyph drawn.
  pdf::ObjectId cid_font =
      document.add(pdf::Dictionary{{"Type", pdf::Object::name("Font")},
                                   {"Subtype", pdf::Object::name("CIDFontType2")},
                                   {"BaseFont", name},
                                   {"CIDSystemInfo", pdf::Dictionary{{"Registry", pdf::Object::string("Adobe")},
                                                                     {"Ordering", pdf::Object::string("Identity")},
                                                                     {"Supplement", pdf::Object::integer(0)}}},
                                   {"FontDescriptor", pdf::Object(descriptor)},
                                   {"CIDToGIDMap", pdf::Object::name("Identity")},
                                   {"DW", pdf::Object::integer(0)},
                                   {"W", std::move(widths)}});
  pdf::ObjectId to_unicode = document.add(pdf::Stream::make({}, std::move(*cmap)));
  // The objects are added from the innermost outwards, because each needs the id of the one
  // before. The id returned is the one that page resources refer to.
  return document.add(pdf::Dictionary{{"Type", pdf::Object::name("Font")},
                                      {"Subtype", pdf::Object::name("Type0")},
                                      {"BaseFont", name},
                                      {"Encoding", pdf::Object::name("Identity-H")},
                                      {"DescendantFonts", pdf::Array{pdf::Object(cid_font)}},
                                      {"ToUnicode", pdf::Object(to_unicode)}});
}

}  // namespace folv::sheet
