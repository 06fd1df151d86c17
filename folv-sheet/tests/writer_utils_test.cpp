/*
 * Checks the helpers around the PDF writer one by one: content operators, glyph tags, save paths,
 * pixel blending, reference renumbering, optional content and output intents. Most are fed small
 * literal values and compared with exact bytes or objects. The optional-content and output-intent
 * tests build a small document, run the helper on it and look at the returned names or ids, or
 * follow the references to what was stored. Only the profile encoding has an order of calls: it is
 * begun first and picked up when the intent is added.
 */
#include "folv/sheet/writer/writer_utils.hpp"

#include <set>

#include <gtest/gtest.h>

#include "folv/pdf/flate.hpp"
#include "folv/pdf/stream_decode.hpp"
#include "folv/sheet/marks/optional_content.hpp"
#include "folv/sheet/pdfx/output_intent.hpp"

namespace folv::sheet {
namespace {

// Operations are joined by newlines with none at the end, so an empty list gives an empty string.
TEST(ContentOps, EncodesOperandsThenOperatorOneOperationPerLine) {
  EXPECT_EQ(encode_content_ops({}).value(), "");
  std::vector<ContentOp> ops{
      {"q", {}},
      {"cm",
       {pdf::Object::integer(1), pdf::Object::integer(0), pdf::Object::integer(0), pdf::Object::integer(1),
        real_operand(10), real_operand(20)}},
      {"Do", {pdf::Object::name("Xobj_0")}},
      {"re", {real_operand(0.70710678), real_operand(841.8897637795276), real_operand(-0.5), real_operand(1e-7)}},
      {"Q", {}}};
  // 0.70710678 becomes 0.70710677, the shortest text of its nearest 32-bit float, and
  // 841.8897637795276 becomes 841.8898 the same way. 1e-7 is written out in full because PDF
  // number syntax has no exponents.
  EXPECT_EQ(encode_content_ops(ops).value(),
            "q\n1 0 0 1 10 20 cm\n/Xobj_0 Do\n0.70710677 841.8898 -0.5 0.0000001 re\nQ");
  // Infinity has no PDF notation either, so encoding reports an error instead of writing an
  // unreadable operand.
  auto refused = encode_content_ops({{"w", {real_operand(std::numeric_limits<double>::infinity())}}});
  ASSERT_FALSE(refused.has_value());
}

// The tags are pinned literals: a change in how glyph ids are hashed or turned into letters shows
// up here. The empty set has a tag as well.
TEST(GlyphSetDigest, TagsAreSixLettersOfTheSha256) {
  EXPECT_EQ(glyph_set_digest({}), "TUOOWS");
  EXPECT_EQ(glyph_set_digest({3, 5}), "UMPICJ");
}

TEST(PartialSavePath, LiesBesideTheTarget) {
  // The partial file takes a leading dot and an added suffix but keeps the target's directory. A
  // path ending in a slash has no name to build on and is refused.
  EXPECT_EQ(partial_save_path("/out/report.pdf").value(), "/out/.report.pdf.partial");
  EXPECT_EQ(partial_save_path("/out/").error().message(), "pdf: output path /out/ has no file name");
}

TEST(RgbaOverWhite, BlendsEachChannelAndDropsATrailingPartialPixel) {
  // The explicit length of 15 is needed because the data contains zero bytes, which would end a
  // plain C string. It makes three whole pixels and three bytes of a fourth.
  std::string rgba{
      "\xC8\x64\x00\x80"
      "\x10\x20\x30\x00"
      "\x10\x20\x30\xFF"
      "\x01\x02\x03",
      15};
  // With alpha 0x80, 200 becomes 200 * 128 / 255 + 127 = 227 (E3), 100 becomes 177 (B1) and 0
  // becomes 127 (7F). Alpha 0 gives pure white whatever the colour, alpha FF keeps the colour, and
  // the partial pixel yields no output.
  EXPECT_EQ(rgba_over_white(rgba), std::string("\xE3\xB1\x7F\xFF\xFF\xFF\x10\x20\x30", 9));
}

TEST(RenumberReferences, RewritesMappedReferencesAtAnyDepth) {
  // Places references inside a dictionary in an array and inside a stream's own dictionary, the
  // two nestings a shallow rewrite would miss.
  pdf::Object object =
      pdf::Array{pdf::Dictionary{{"A", pdf::Object(pdf::ObjectId{4, 0})}, {"B", pdf::Object(pdf::ObjectId{5, 0})}},
                 pdf::Object(pdf::Stream::make(pdf::Dictionary{{"C", pdf::Object(pdf::ObjectId{4, 0})}}, "data"))};
  // Only 4 is in the map, so the reference to 5 must stay as it is, and so must the stream data.
  renumber_references(object, {{pdf::ObjectId{4, 0}, pdf::ObjectId{40, 0}}});
  pdf::Object expected =
      pdf::Array{pdf::Dictionary{{"A", pdf::Object(pdf::ObjectId{40, 0})}, {"B", pdf::Object(pdf::ObjectId{5, 0})}},
                 pdf::Object(pdf::Stream::make(pdf::Dictionary{{"C", pdf::Object(pdf::ObjectId{40, 0})}}, "data"))};
  EXPECT_EQ(object, expected);
  // Unlike the rewrite above, this lookup drops an id that has no mapping: of 4 and 5, only 40
  // comes back.
  EXPECT_EQ(
      mapped_object_ids(std::vector<pdf::ObjectId>{{4, 0}, {5, 0}}, {{pdf::ObjectId{4, 0}, pdf::ObjectId{40, 0}}}),
      (std::vector<pdf::ObjectId>{{40, 0}}));
}

TEST(OptionalContent, WrapsNamedLayersAndListsGroupsSorted) {
  // The space in a layer name becomes an underscore, since the name is used as a PDF name operand.
  // A layer without a name is written bare, with no BDC/EMC pair.
  EXPECT_EQ(begin_optional_content({{"a\n", "Colour Bars"}, {"b\n", std::nullopt}}),
            "/OC /Colour_Bars BDC\na\nEMC\nb\n");
  pdf::Dictionary catalog;
  // With no groups the catalog must not gain an empty OCProperties entry.
  add_optional_content_properties(catalog, {});
  EXPECT_TRUE(catalog.empty());
  // The ids go in as 12, 9, 15 and come out sorted in all three lists, so the output does not
  // depend on the order of the argument.
  add_optional_content_properties(catalog, {{12, 0}, {9, 0}, {15, 0}});
  pdf::Array sorted{pdf::Object(pdf::ObjectId{9, 0}), pdf::Object(pdf::ObjectId{12, 0}),
                    pdf::Object(pdf::ObjectId{15, 0})};
  EXPECT_EQ(*catalog.get("OCProperties"),
            pdf::Object(pdf::Dictionary{
                {"OCGs", sorted},
                {"D", pdf::Dictionary{{"Name", pdf::Object::string("Marks")}, {"ON", sorted}, {"Order", sorted}}}}));
  // Calling again replaces the earlier entry. The third argument names the groups that start
  // hidden: 12 moves from ON to OFF but stays in Order, so it is still listed among the layers.
  add_optional_content_properties(catalog, {{12, 0}, {9, 0}, {15, 0}}, {{12, 0}});
  const pdf::Dictionary& defaults = *catalog.get("OCProperties")->as_dictionary()->get("D")->as_dictionary();
  EXPECT_EQ(*defaults.get("ON"), pdf::Object(pdf::Array{pdf::Object(pdf::ObjectId{9, 0}), pdf::Object(pdf::ObjectId{15, 0})}));
  EXPECT_EQ(*defaults.get("OFF"), pdf::Object(pdf::Array{pdf::Object(pdf::ObjectId{12, 0})}));
  EXPECT_EQ(*defaults.get("Order"), pdf::Object(sorted));
}

// A file's groups print as its default configuration says: the base state, then its
// lists, then the print state of the groups its print event names.
TEST(OptionalContent, GroupsNotPrintedFollowTheDefaultConfiguration) {
  struct Case {
    std::string name;
    pdf::Dictionary defaults;
    std::set<pdf::ObjectId> hidden;
  };
  const pdf::Object ga(pdf::ObjectId{5, 0});
  const pdf::Object gb(pdf::ObjectId{6, 0});
  const pdf::Object gc(pdf::ObjectId{7, 0});
  // The event covers groups 5 and 6 but not 7, so 7 shows what happens to a group that no print
  // event mentions.
  const pdf::Dictionary print_event{{"Event", pdf::Object::name("Print")},
                                    {"OCGs", pdf::Array{ga, gb}},
                                    {"Category", pdf::Array{pdf::Object::name("Print")}}};
  // In the last case the base state hides all three groups; the print event then turns 6 on by its
  // usage and leaves 5 off, while 7 keeps the base state. That gives {5, 7}.
  const Case cases[] = {
      {"no configuration", {}, {}},
      {"base state off", {{"BaseState", pdf::Object::name("OFF")}}, {{5, 0}, {6, 0}, {7, 0}}},
      {"base state off, one on", {{"BaseState", pdf::Object::name("OFF")}, {"ON", pdf::Array{gb}}}, {{5, 0}, {7, 0}}},
      {"one off", {{"OFF", pdf::Array{gc}}}, {{7, 0}}},
      // 5 asks to print off, 6 on; 7 is in no print event.
      {"print states", {{"BaseState", pdf::Object::name("OFF")}, {"AS", pdf::Array{print_event}}}, {{5, 0}, {7, 0}}},
  };
  for (const Case& c : cases) {
    pdf::Document document;
    auto usage = [](std::string_view state) {
      return pdf::Dictionary{{"Print", pdf::Dictionary{{"PrintState", pdf::Object::name(state)}}}};
    };
    // Group 5 asks not to be printed in every case, yet the first one expects nothing hidden: a
    // usage entry has no effect until a print event in the configuration refers to it.
    document.set({5, 0}, pdf::Dictionary{{"Type", pdf::Object::name("OCG")}, {"Usage", usage("OFF")}});
    document.set({6, 0}, pdf::Dictionary{{"Type", pdf::Object::name("OCG")}, {"Usage", usage("ON")}});
    document.set({7, 0}, pdf::Dictionary{{"Type", pdf::Object::name("OCG")}});
    pdf::Dictionary properties{{"OCGs", pdf::Array{ga, gb, gc}}};
    // For the first case D is left out altogether instead of being written as an empty dictionary.
    if (!c.defaults.empty()) properties.set("D", c.defaults);
    document.trailer.set("Root", pdf::Object(document.add(pdf::Dictionary{{"OCProperties", properties}})));
    EXPECT_EQ(groups_not_printed(document), c.hidden) << c.name;
  }
}

// The names of the groups not printed, in the order of /OCGs: UTF-16 as UTF-8, a group
// without a name as "(unnamed)", a group listed twice once.
TEST(OptionalContent, NamesTheLayersNotPrintedInTheFilesOrder) {
  pdf::Document document;
  auto group = [&](std::optional<std::string> name) {
    pdf::Dictionary dict{{"Type", pdf::Object::name("OCG")}};
    if (name) dict.set("Name", pdf::Object::string(*name));
    return pdf::Object(document.add(std::move(dict)));
  };
  const pdf::Object dieline = group("Dieline");
  const pdf::Object shown = group("Shown");
  // FE FF marks big-endian UTF-16, and D83D DE00 is a surrogate pair for the single character
  // U+1F600. The length of 12 keeps the zero bytes from cutting the string short.
  const pdf::Object french = group(std::string("\xFE\xFF\x00\x46\x00\x72\x00\xE9\xD8\x3D\xDE\x00", 12));
  const pdf::Object unnamed = group(std::nullopt);
  // OCGs and OFF list the groups in different orders, so the result reveals which one is followed.
  // The French group is listed twice to check that it is reported once, at its first place.
  pdf::Dictionary properties{{"OCGs", pdf::Array{french, shown, unnamed, dieline, french}},
                             {"D", pdf::Dictionary{{"OFF", pdf::Array{dieline, french, unnamed}}}}};
  document.trailer.set("Root", pdf::Object(document.add(pdf::Dictionary{{"OCProperties", properties}})));
  EXPECT_EQ(layers_not_printed(document), (std::vector<std::string>{"Fr\u00e9\U0001F600", "(unnamed)", "Dieline"}));
}

// Makes a zero-filled profile with the colour-space signature at byte 16, where the ICC header
// keeps it. The size must be at least 16 or replace() throws; from 16 to 19 the string would grow
// to 20, so a profile that is too short cannot be made this way.
std::string profile_with(std::string_view signature, std::size_t size = 128) {
  std::string icc(size, '\0');
  icc.replace(16, signature.size(), signature);
  return icc;
}

TEST(OutputIntent, EmbedsTheProfileWithItsComponentCount) {
  pdf::Document document;
  // 20 bytes is the smallest size that still holds the whole signature, the lower limit of what is
  // accepted.
  auto intent = add_output_intent(document, profile_with("CMYK", 20), "FOGRA39");
  ASSERT_TRUE(intent.has_value());
  const pdf::Dictionary& dict = *document.find(*intent)->as_dictionary();
  EXPECT_EQ(*dict.get("S"), pdf::Object::name("GTS_PDFX"));
  EXPECT_EQ(*dict.get("OutputConditionIdentifier"), pdf::Object::string("FOGRA39"));
  const pdf::Stream& profile = *document.find(*dict.get("DestOutputProfile")->as_reference())->as_stream();
  // N is the number of colour components, read from the signature: CMYK gives 4.
  EXPECT_EQ(*profile.dict.get("N"), pdf::Object::integer(4));
  EXPECT_EQ(profile.bytes().size(), 20u);
}

TEST(OutputIntent, RefusesProfilesWithoutAUsableHeader) {
  pdf::Document document;
  // One byte short of the end of the signature, so the colour space cannot be read.
  EXPECT_EQ(add_output_intent(document, std::string(19, '\0'), "x").error().message(),
            "pdf: output intent ICC profile is 19 bytes, too short for a colour-space header");
  EXPECT_EQ(add_output_intent(document, profile_with("Lab "), "x").error().message(),
            "pdf: output intent ICC profile has colour space 'Lab ', expected CMYK, RGB  or GRAY");
  // Both refusals happen before anything is added, so a failed call leaves no stray objects in the
  // document.
  EXPECT_TRUE(document.objects().empty());
  OutputIntentProfile rgb{std::make_shared<const std::string>(profile_with("RGB ")), "sRGB"};
  // Not wanting an intent is a success with no id, which callers must tell apart from an error.
  EXPECT_EQ(add_output_intent_if(document, rgb, false).value(), std::nullopt);
  EXPECT_TRUE(add_output_intent_if(document, rgb, true).value().has_value());
}

// The encoding made apart is the one the writer would make of the profile's bytes, stored
// as its Flate data, and a second profile of the same bytes gets the same encoding.
TEST(OutputIntent, StoresTheEncodingBegunApart) {
  OutputIntentProfile cmyk{std::make_shared<const std::string>(profile_with("CMYK", 4096)), "FOGRA39"};
  begin_deflate(cmyk);
  // A separate string with equal bytes, so the shared encoding found below must have been matched
  // by content and not by address.
  OutputIntentProfile again{std::make_shared<const std::string>(*cmyk.icc), "FOGRA39"};
  begin_deflate(again);
  ASSERT_TRUE(cmyk.deflated.valid());
  // get() waits for the encoding to finish; a null result would mean there is no encoding to
  // store.
  ASSERT_NE(cmyk.deflated.get(), nullptr);
  EXPECT_EQ(again.deflated.get(), cmyk.deflated.get());
  pdf::Document document;
  auto intent = add_output_intent_if(document, cmyk, true);
  // There are two layers to check: the call may have failed, or it may have succeeded without
  // adding an intent.
  ASSERT_TRUE(intent.has_value() && intent->has_value());
  const pdf::Dictionary& dict = *document.find(**intent)->as_dictionary();
  const pdf::Stream& profile = *document.find(*dict.get("DestOutputProfile")->as_reference())->as_stream();
  EXPECT_TRUE(profile.compressed);
  EXPECT_EQ(*profile.dict.get("Filter"), pdf::Object::name("FlateDecode"));
  EXPECT_EQ(*profile.dict.get("N"), pdf::Object::integer(4));
  // Starting the encoding early must not change the output: the bytes equal those of a direct
  // flate_encode call.
  EXPECT_EQ(profile.bytes(), pdf::flate_encode(*cmyk.icc).value());
  // Length counts the encoded bytes, not the 4096 of the profile; a reader relies on it to find
  // the end of the stream.
  EXPECT_EQ(*profile.dict.get("Length"), pdf::Object::integer(static_cast<std::int64_t>(profile.bytes().size())));
  EXPECT_EQ(*pdf::decode_stream(document, profile).value(), *cmyk.icc);
}

}  // namespace
}  // namespace folv::sheet
