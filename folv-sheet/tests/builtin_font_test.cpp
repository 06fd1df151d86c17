/*
 * Takes the built-in font from its parsed face to the objects a PDF carries: glyph numbers, text
 * widths, the ToUnicode map and the embedded font. The tests go through one shared face, and most
 * take glyph numbers from it at run time, since those belong to the font file. Errors are compared
 * by their whole message, so a change of wording fails here.
 */
#include "folv/sheet/builtin_font.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "folv/sheet/writer/writer_utils.hpp"

namespace folv::sheet {
namespace {

// A face that fails to parse makes value() throw, which fails the test that asked for it.
const FontFace& face() { return *bundled_font_face().value(); }

TEST(BuiltinFont, IsTheCarriedTrueTypeFileParsedOnce) {
  EXPECT_GT(builtin_font_data().size(), 100000u);
  const FontFace* first = nullptr;
  const FontFace* second = nullptr;
  // Both threads may arrive at the first parse together and must still get the same face. Each
  // writes its own pointer, and the joins come before the reads, so no lock is needed.
  std::thread a([&] { first = bundled_font_face().value(); });
  std::thread b([&] { second = bundled_font_face().value(); });
  a.join();
  b.join();
  EXPECT_EQ(first, second);
  EXPECT_EQ(face().units_per_em(), 2048);
  EXPECT_TRUE(face().cap_height().has_value());
}

TEST(BuiltinFont, MapsEachCharacterToOneGlyph) {
  // The tab shows that a control character takes a glyph too: it is neither dropped nor refused,
  // so positions in the result match those in the text.
  auto glyphs = glyph_ids_for_text(face(), "A\tA");
  ASSERT_TRUE(glyphs.has_value());
  EXPECT_EQ(glyphs->size(), 3u);
  EXPECT_EQ((*glyphs)[0], (*glyphs)[2]);
  EXPECT_EQ(face().code_point_of((*glyphs)[0]), U'A');
  auto bytes = encode_text_glyphs(face(), "A").value();
  // Two bytes for a glyph, high byte first, as Identity-H reads them: glyph 38 would be 00 26.
  EXPECT_EQ(bytes, std::string({static_cast<char>((*glyphs)[0] >> 8), static_cast<char>((*glyphs)[0] & 0xFF)}));
}

TEST(BuiltinFont, NamesTheMissingCharacterWithItsCode) {
  // The "a" before it has a glyph, so the message must name the character that lacks one, not the
  // first of the text.
  EXPECT_EQ(glyph_ids_for_text(face(), "a\u4E2D").error().message(),
            "character '\u4E2D' (U+4E2D) has no glyph in the bundled font");
  // The character in its quoted debug form: unprintable ones and the quote escaped.
  EXPECT_EQ(glyph_ids_for_text(face(), "\U0010FFFD").error().message(),
            "character '\\u{10fffd}' (U+10FFFD) has no glyph in the bundled font");
  // Errors made directly test the wording whatever the font has. The escape takes the shortest hex
  // form, the U+ code at least four digits.
  EXPECT_EQ(FontError(FontError::NoGlyph{0x0378}).message(),
            "character '\\u{378}' (U+0378) has no glyph in the bundled font");
  EXPECT_EQ(FontError(FontError::NoGlyph{'\''}).message(), "character '\\'' (U+0027) has no glyph in the bundled font");
  // The message quotes with single quotes, so a double quote needs no escape.
  EXPECT_EQ(FontError(FontError::NoGlyph{'"'}).message(), "character '\"' (U+0022) has no glyph in the bundled font");
}

TEST(BuiltinFont, MeasuresAdvancesAtTheSize) {
  EXPECT_EQ(measure_text_width(face(), "", 12).value(), 0);
  EXPECT_EQ(measure_text_width(face(), "Slug", 0).value(), 0);
  auto a = glyph_ids_for_text(face(), "A").value()[0];
  // Font units are scaled to the size: an advance of 1000 units would give 10 * 1000 * 2 / 2048 =
  // 9.765625.
  double expected = 10.0 * face().advance(a).value() * 2 / 2048;
  EXPECT_DOUBLE_EQ(measure_text_width(face(), "AA", 10).value(), expected);
  EXPECT_EQ(glyph_advance(face(), 0xFFFF).error().message(), "glyph 65535 has no horizontal metrics");
}

TEST(BuiltinFont, ToUnicodeMapGolden) {
  auto ids = glyph_ids_for_text(face(), "AB").value();
  // The set is ordered, so begin is the lower glyph number; the expected text relies on A's being
  // below B's.
  GlyphSet glyphs(ids.begin(), ids.end());
  auto a = *glyphs.begin();
  auto b = *glyphs.rbegin();
  std::string expected =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n2 beginbfchar\n" +
      fmt::format("<{:04X}> <0041>\n<{:04X}> <0042>\n", a, b) +
      "endbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  EXPECT_EQ(to_unicode_cmap(face(), glyphs).value(), expected);
}

TEST(BuiltinFont, ToUnicodeMapUsesBlocksOfHundredAndSurrogatePairs) {
  GlyphSet glyphs;
  // Glyphs that map back to no character are passed over, so the 250 entries must split into
  // blocks of 100, 100 and 50.
  for (std::uint16_t g = 1; glyphs.size() < 250; ++g) {
    if (face().code_point_of(g)) glyphs.insert(g);
  }
  std::string cmap = to_unicode_cmap(face(), glyphs).value();
  EXPECT_NE(cmap.find("100 beginbfchar\n"), std::string::npos);
  EXPECT_NE(cmap.find("50 beginbfchar\n"), std::string::npos);
  EXPECT_NE(cmap.find("100 beginbfchar\n"), cmap.rfind("100 beginbfchar\n"));
  for (std::uint32_t g = 1; g < face().glyph_count(); ++g) {
    auto c = face().code_point_of(static_cast<std::uint16_t>(g));
    if (!c || *c < 0x10000) continue;
    std::string text = to_unicode_cmap(face(), {static_cast<std::uint16_t>(g)}).value();
    // UTF-16 by hand: U+1F600 leaves 0xF600, whose upper bits give D83D and lower ten bits DE00,
    // written as <D83DDE00>.
    char32_t v = *c - 0x10000;
    EXPECT_NE(text.find(fmt::format("> <{:04X}{:04X}>", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF))), std::string::npos);
    break;
  }
}

TEST(BuiltinFont, EmbedsAType0FontNamedAfterItsGlyphs) {
  pdf::Document document;
  GlyphSet glyphs{3, 38};
  pdf::ObjectId font = embed_bundled_font(face(), document, glyphs).value();
  EXPECT_EQ(document.objects().size(), 5u);
  const pdf::Dictionary& type0 = *document.find(font)->as_dictionary();
  EXPECT_EQ(*type0.get("Subtype"), pdf::Object::name("Type0"));
  EXPECT_EQ(*type0.get("BaseFont"), pdf::Object::name(glyph_set_digest(glyphs) + "+Roboto-Regular"));
  EXPECT_EQ(*type0.get("Encoding"), pdf::Object::name("Identity-H"));
  const pdf::Object& descendant = type0.get("DescendantFonts")->as_array()->front();
  const pdf::Dictionary& cid = *document.find(*descendant.as_reference())->as_dictionary();
  const pdf::Array& widths = *cid.get("W")->as_array();
  // Glyphs 3 and 38 are not neighbours, so each has its own pair of first glyph and width list.
  ASSERT_EQ(widths.size(), 4u);
  EXPECT_EQ(widths[0], pdf::Object::integer(3));
  const pdf::Dictionary& descriptor = *document.find(*cid.get("FontDescriptor")->as_reference())->as_dictionary();
  const pdf::Stream& file = *document.find(*descriptor.get("FontFile2")->as_reference())->as_stream();
  // Length1 is the length before compression; it equals the whole font, so the file is embedded
  // uncut.
  EXPECT_EQ(*file.dict.get("Length1"), pdf::Object::integer(static_cast<std::int64_t>(builtin_font_data().size())));
  EXPECT_TRUE(file.compressed);
  // The carried font does not ask for its OS/2 typographic metrics, so ascent and descent
  // are hhea's 1900 and -500 in 2048 units.
  EXPECT_EQ(*descriptor.get("Ascent"), pdf::Object::integer(928));
  // Descriptors count in thousandths of the em: 1900 * 1000 / 2048 = 927.7 and -500 * 1000 / 2048
  // = -244.1, rounded.
  EXPECT_EQ(*descriptor.get("Descent"), pdf::Object::integer(-244));
}

TEST(BuiltinFont, RefusesGlyphsOutsideTheFontBeforeAddingAnything) {
  pdf::Document document;
  auto count = static_cast<std::uint16_t>(face().glyph_count());
  // Glyphs run from 0 to count - 1, so count is the first one outside; the message names it and
  // not the later one.
  auto refused = embed_bundled_font(face(), document, {5, count, static_cast<std::uint16_t>(count + 7)});
  EXPECT_EQ(refused.error().message(),
            fmt::format("font embedding error: glyph {} is outside the font ({} glyphs)", count, count));
  EXPECT_TRUE(document.objects().empty());
}

}  // namespace
}  // namespace folv::sheet
