/*
 * Checks how one page of a PDF becomes a form: its joined content, resources, matrix, box and
 * size, and the errors for pages that cannot be turned into one. Most tests build a small document
 * in memory with one_page, convert it through form_of, and compare the blob's dictionary, content
 * and copied objects with the source. form_of starts from a fresh SharedResources on each call, so
 * the tests about sharing hold one of their own across several calls. Joining of /Contents under
 * limits is also tested directly through page_contents. No test writes a file; the path "in.pdf"
 * shows up in the expected error texts.
 */
#include "folv/sheet/pages/xobject.hpp"

#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "folv/pdf/flate.hpp"
#include "folv/pdf/page_tree.hpp"
#include "folv/sheet/pages/input_xobject.hpp"

namespace folv::sheet {
namespace {

// The corners are narrowed to float, so a box given to a page and the same box expected in a
// result round alike and can be compared for equality.
pdf::Array box(double x0, double y0, double x1, double y1) {
  return pdf::Array{pdf::Object::real(static_cast<float>(x0)), pdf::Object::real(static_cast<float>(y0)),
                    pdf::Object::real(static_cast<float>(x1)), pdf::Object::real(static_cast<float>(y1))};
}

// A one-page document; `page` gets /Type, /Parent and a MediaBox of 200 × 300.
pdf::SourceDoc one_page(pdf::Dictionary page, pdf::Dictionary pages_extra = {},
                        std::vector<std::pair<pdf::ObjectId, pdf::Object>> extra = {}) {
  // Ids in `extra` must stay clear of 1 0, which the page tree node takes below and would
  // overwrite. The tests number theirs from 10 up.
  pdf::Document document;
  for (auto& [id, object] : extra) document.set(id, std::move(object));
  pdf::ObjectId pages{1, 0};
  // Page and node refer to each other: the page needs its parent's id before the node can list the
  // page's. The null holds 1 0 until the finished node replaces it.
  document.set(pages, pdf::Null{});
  page.set("Type", pdf::Object::name("Page"));
  page.set("Parent", pdf::Object(pages));
  if (!page.contains("MediaBox")) page.set("MediaBox", box(0, 0, 200, 300));
  pdf::ObjectId page_id = document.add(std::move(page));
  pdf::Dictionary node{{"Type", pdf::Object::name("Pages")},
                       {"Kids", pdf::Array{pdf::Object(page_id)}},
                       {"Count", pdf::Object::integer(1)}};
  // Set last, so an entry here could also replace /Type, /Kids or /Count. It serves to put
  // inheritable keys such as /Resources on the parent instead of the page.
  for (const auto& entry : pages_extra) node.set(entry.key, entry.value);
  document.set(pages, std::move(node));
  document.trailer.set("Root", pdf::Object(document.add(pdf::Dictionary{{"Type", pdf::Object::name("Catalog")},
                                                                        {"Pages", pdf::Object(pages)}})));
  pdf::SourceDoc source{std::move(document), {}};
  // The list is taken from source.document, because the local `document` has been moved from by
  // now.
  source.pages = pdf::page_list(source.document);
  return source;
}

pdf::Object stream(std::string_view data) { return pdf::Stream::make({}, std::string(data)); }

// The page's form, its objects shared through copies of its own.
std::expected<XObjectBlob, core::CoreError> form_of(const pdf::SourceDoc& source, const std::filesystem::path& path,
                                                    std::uint32_t page, PageContent content = PageContent::AsStored) {
  // This ends with the call, while callers go on reading the blob's objects, so the blob has to
  // keep them alive by itself.
  SharedResources shared;
  return page_to_xobject(source, shared, path, page, content);
}

TEST(PageToXObject, JoinsContentStreamsWithOneBlank) {
  pdf::Dictionary resources{{"ProcSet", pdf::Array{pdf::Object::name("PDF")}}};
  auto blob =
      form_of(one_page({{"Contents", pdf::Array{pdf::Object({10, 0}), pdf::Object({11, 0})}}, {"Resources", resources}},
                       {}, {{{10, 0}, stream("0 g")}, {{11, 0}, stream("0 0 1 1 re f")}}),
              "in.pdf", 1);
  ASSERT_TRUE(blob.has_value()) << blob.error().message();
  EXPECT_EQ(content_bytes(*blob), "0 g 0 0 1 1 re f");
  // "0 g" is 3 bytes, the blank 1 and "0 0 1 1 re f" 12, which makes 16.
  EXPECT_EQ(*blob->dict.get("Length"), pdf::Object::integer(16));
  EXPECT_EQ(*blob->dict.get("Resources"), pdf::Object(resources));
  // An empty array is a valid page without content, not an error. With no /Resources on the page
  // or its parent either, the form leaves the key out; a page that does have content gets an empty
  // dictionary instead, as later tests expect.
  auto empty = form_of(one_page({{"Contents", pdf::Array{}}}), "in.pdf", 1).value();
  EXPECT_EQ(content_bytes(empty), "");
  EXPECT_FALSE(empty.dict.contains("Resources"));
}

TEST(PageToXObject, FindsInheritedAndIndirectResourcesAndSharesOneCopyOfEachObject) {
  // Font 20 is reachable twice, straight from these resources and again through the nested form
  // 21, and must still be listed once.
  pdf::Dictionary resources{{"Font", pdf::Dictionary{{"F1", pdf::Object({20, 0})}}},
                            {"XObject", pdf::Dictionary{{"Fm", pdf::Object({21, 0})}}}};
  pdf::Object nested = pdf::Stream::make(
      {{"Resources", pdf::Dictionary{{"Font", pdf::Dictionary{{"F1", pdf::Object({20, 0})}}}}}}, "BT ET");
  // The page has no /Resources of its own; the parent names them by reference to object 30. The
  // form holds that dictionary resolved, so 30 is not among the copied objects.
  auto source = one_page({{"Contents", pdf::Object({10, 0})}}, {{"Resources", pdf::Object({30, 0})}},
                         {{{10, 0}, stream("q Q")},
                          {{20, 0}, pdf::Dictionary{{"Type", pdf::Object::name("Font")}}},
                          {{21, 0}, nested},
                          {{30, 0}, resources}});
  SharedResources shared;
  auto blob = page_to_xobject(source, shared, "in.pdf", 1);
  ASSERT_TRUE(blob.has_value()) << blob.error().message();
  EXPECT_EQ(*blob->dict.get("Resources"), pdf::Object(resources));
  ASSERT_EQ(blob->objects.size(), 2u);
  EXPECT_EQ(blob->objects[0].first, (pdf::ObjectId{20, 0}));
  EXPECT_EQ(*blob->objects[0].second, *source.document.find({20, 0}));
  EXPECT_EQ(blob->objects[1].first, (pdf::ObjectId{21, 0}));
  // Another form of the document shares the copies instead of making its own.
  auto again = page_to_xobject(source, shared, "in.pdf", 1);
  ASSERT_TRUE(again.has_value()) << again.error().message();
  ASSERT_EQ(again->objects.size(), 2u);
  // Addresses are compared because two separate copies would also be equal by value.
  EXPECT_EQ(again->objects[0].second.get(), blob->objects[0].second.get());
  EXPECT_EQ(again->objects[1].second.get(), blob->objects[1].second.get());
}

// Each drop keeps a copy only if two walks reached it, counting the walks since the last drop and
// those in the interval before it when that drop discarded the object. The comparisons below are
// of pointers: equal means the copy survived, unequal means it was made anew.
TEST(SharedResources, KeepsThroughADropOnlyTheCopiesThatTwoWalksReached) {
  pdf::Document document;
  document.set({20, 0}, pdf::Dictionary{{"Type", pdf::Object::name("Font")}});
  document.set({21, 0}, pdf::Dictionary{{"Type", pdf::Object::name("Font")}});
  document.set({22, 0}, pdf::Dictionary{{"Type", pdf::Object::name("Font")}});
  document.set({23, 0}, pdf::Dictionary{{"Type", pdf::Object::name("Font")}});
  const auto fonts = [](std::initializer_list<std::uint32_t> numbers) {
    pdf::Dictionary named;
    for (const std::uint32_t number : numbers) {
      // Keys follow position, not object number, so {22, 22} gives F0 and F1 both naming 22. Keys
      // made from the number would collapse into one and the repeated case would test nothing.
      named.set(fmt::format("F{}", named.size()), pdf::Object(pdf::ObjectId{number, 0}));
    }
    return pdf::Object(pdf::Dictionary{{"Font", named}});
  };
  SharedResources shared;
  // The copies a walk reaches, held so that no later copy can take the address of one.
  const auto walk = [&](const pdf::Object& resources) {
    const SharedObjects reached = shared.reach(document, resources).value();
    std::map<std::uint32_t, SharedObject> held;
    for (const auto& [id, object] : reached) held.emplace(id.number, object);
    return held;
  };
  const auto first = walk(fonts({20, 21}));
  // Only the count matters here: 20 has now been reached by two walks and 21 by one, so the drop
  // keeps 20 and discards 21.
  walk(fonts({20}));
  shared.drop_unshared();
  // 21 is copied again, and this walk counts the one before the drop.
  const auto second = walk(fonts({20, 21}));
  EXPECT_EQ(second.at(20), first.at(20));
  EXPECT_NE(second.at(21), first.at(21));
  shared.drop_unshared();
  const auto third = walk(fonts({20, 21}));
  // Surviving one drop earns nothing for the next: since then only the second walk reached 20, so
  // it goes. 21 had one walk before the first drop and one after, which makes two, so it stays.
  EXPECT_NE(third.at(20), first.at(20));
  EXPECT_EQ(third.at(21), second.at(21));
  // Named twice in one walk is one walk.
  const auto fourth = walk(fonts({22, 22}));
  shared.drop_unshared();
  EXPECT_NE(walk(fonts({22})).at(22), fourth.at(22));
  // A walk before a drop counts up to the next drop only.
  walk(fonts({23}));
  shared.drop_unshared();
  // The second drop, with no walk in between, forgets the walk above. Otherwise the fifth walk
  // would count as the second for 23 and its copy would be kept.
  shared.drop_unshared();
  const auto fifth = walk(fonts({23}));
  shared.drop_unshared();
  EXPECT_NE(walk(fonts({23})).at(23), fifth.at(23));
}

TEST(PageToXObject, KeepsOneStreamOfDecodableDirectFiltersAsStored) {
  const std::string text = "0 g 0 0 1 1 re f";
  const std::string packed = pdf::flate_encode(text).value();
  auto flate = [&](pdf::Dictionary extra) {
    extra.set("Filter", pdf::Object::name("FlateDecode"));
    return pdf::Object(pdf::Stream::make(std::move(extra), packed));
  };
  // Predictor 1 means no prediction, so the same packed bytes decode to the same text with or
  // without these parameters.
  const pdf::Dictionary parms{{"Predictor", pdf::Object::integer(1)}};
  struct Case {
    std::string name;
    pdf::Object contents;
    pdf::Object stream;
    PageContent content = PageContent::AsStored;
    // Whether the form is expected to carry the source's compressed bytes unchanged; false expects
    // decoded content without a /Filter.
    bool stored = true;
    pdf::Dictionary resources = {{"Font", pdf::Dictionary{}}};
  };
  // The direct and the indirect parameters have the same value, so the reference alone is what
  // makes the difference between stored and decoded. Object 11 is in every document but only one
  // case refers to it.
  const Case cases[] = {
      {"one stream", pdf::Object({10, 0}), flate({})},
      {"an array of one", pdf::Array{pdf::Object({10, 0})}, flate({{"DecodeParms", parms}})},
      {"asked decoded", pdf::Object({10, 0}), flate({}), PageContent::Decoded, false},
      {"indirect parameters", pdf::Object({10, 0}), flate({{"DecodeParms", pdf::Object({11, 0})}}),
       PageContent::AsStored, false},
      {"no filter", pdf::Object({10, 0}), stream(text), PageContent::AsStored, false},
      {"no resources", pdf::Object({10, 0}), flate({}), PageContent::AsStored, true, {}},
  };
  for (const Case& c : cases) {
    pdf::Dictionary page{{"Contents", c.contents}};
    // An empty dictionary leaves the key off the page altogether, yet the form is still expected
    // to have an empty /Resources.
    if (!c.resources.empty()) page.set("Resources", c.resources);
    auto source = one_page(page, {}, {{{10, 0}, c.stream}, {{11, 0}, parms}});
    auto blob = form_of(source, "in.pdf", 1, c.content);
    // A failed ASSERT ends the whole test, which keeps the blob from being dereferenced when it
    // holds an error but also skips the remaining cases.
    ASSERT_TRUE(blob.has_value()) << c.name << ": " << blob.error().message();
    EXPECT_EQ(*blob->dict.get("Resources"), pdf::Object(c.resources)) << c.name;
    const pdf::Stream& original = *source.document.find({10, 0})->as_stream();
    if (c.stored) {
      // The same address proves that the stored bytes are shared with the source rather than
      // copied or packed again.
      EXPECT_EQ(blob->content.get(), original.data.get()) << c.name;
      EXPECT_EQ(*blob->dict.get("Filter"), *original.dict.get("Filter")) << c.name;
      EXPECT_EQ(blob->dict.contains("DecodeParms"), original.dict.contains("DecodeParms")) << c.name;
      // The length is that of the packed data, not of the text it decodes to.
      EXPECT_EQ(*blob->dict.get("Length"), pdf::Object::integer(static_cast<std::int64_t>(packed.size()))) << c.name;
    } else {
      EXPECT_EQ(content_bytes(*blob), text) << c.name;
      EXPECT_FALSE(blob->dict.contains("Filter")) << c.name;
    }
  }
}

TEST(PageToXObject, ReportsPagesThatCannotBecomeForms) {
  struct Case {
    pdf::SourceDoc source;
    std::string message;
  };
  std::vector<Case> cases;
  // Object 10 is an array whose one element refers back to object 10, so following it never
  // reaches a stream.
  cases.push_back({one_page({{"Contents", pdf::Object({10, 0})}}, {}, {{{10, 0}, pdf::Array{pdf::Object({10, 0})}}}),
                   "pdf: page 1 of in.pdf: pdf: /Contents nesting too deep or cyclic"});
  for (const Case& c : cases) EXPECT_EQ(form_of(c.source, "in.pdf", 1).error().message(), c.message);
  // Pages count from 1 and this document has one. Its page is the cyclic one, so getting this
  // message shows that the page number is judged before any content.
  EXPECT_EQ(form_of(cases[0].source, "in.pdf", 2).error().message(), "pdf: page 2 not found in in.pdf");
}

// What other readers draw of a page whose content has no resources, whose /Contents is
// null, missing or of another kind, or whose resources name objects the file lacks, is
// what its form draws: no page is refused for them.
TEST(PageToXObject, ReadsUnusualPagesAsOtherReadersDo) {
  // Objects 97, 98 and 99 are never set in these documents, so references to them lead nowhere.
  const pdf::Dictionary font_missing{{"Font", pdf::Dictionary{{"F1", pdf::Object({99, 0})}}}};
  struct Case {
    std::string name;
    pdf::Dictionary page;
    std::string content;
    pdf::Object resources;
  };
  // A missing stream in an array adds no blank either: the last case expects its content to start
  // at once, whereas an empty stream that does exist still takes its blank in the joining test
  // below.
  const Case cases[] = {
      {"content without resources", {{"Contents", pdf::Object({10, 0})}}, "0 0 1 1 re f", pdf::Dictionary{}},
      {"resources that are no dictionary",
       {{"Contents", pdf::Object({10, 0})}, {"Resources", pdf::Object({98, 0})}},
       "0 0 1 1 re f",
       pdf::Dictionary{}},
      {"/Contents null", {{"Contents", pdf::Object()}, {"Resources", font_missing}}, "", font_missing},
      {"/Contents an integer", {{"Contents", pdf::Object::integer(3)}, {"Resources", font_missing}}, "", font_missing},
      {"/Contents missing", {{"Contents", pdf::Object({97, 0})}, {"Resources", font_missing}}, "", font_missing},
      {"an array with a missing stream",
       {{"Contents", pdf::Array{pdf::Object({97, 0}), pdf::Object({10, 0})}}, {"Resources", font_missing}},
       "0 0 1 1 re f",
       font_missing},
  };
  for (const Case& c : cases) {
    auto blob = form_of(one_page(c.page, {}, {{{10, 0}, stream("0 0 1 1 re f")}}), "in.pdf", 1, PageContent::Decoded);
    ASSERT_TRUE(blob) << c.name << ": " << blob.error().message();
    EXPECT_EQ(content_bytes(*blob), c.content) << c.name;
    EXPECT_EQ(*blob->dict.get("Resources"), c.resources) << c.name;
    if (c.resources == pdf::Object(font_missing)) {
      // The font the file lacks is copied as the null it reads as.
      ASSERT_EQ(blob->objects.size(), 1u) << c.name;
      EXPECT_EQ(blob->objects[0].first, (pdf::ObjectId{99, 0}));
      EXPECT_TRUE(blob->objects[0].second->is_null());
    }
  }
}

TEST(PageToXObject, ReadsStreamsUpToSixteenLevelsDeep) {
  pdf::Object contents = stream("0 g");
  // Each pass wraps the value in one more direct array, ending with sixteen around the stream, the
  // deepest nesting still read. The seventeenth, added below, gives the same error as a cycle.
  for (int i = 0; i < 16; ++i) contents = pdf::Array{contents};
  EXPECT_EQ(content_bytes(form_of(one_page({{"Contents", contents}}), "in.pdf", 1).value()), "0 g");
  contents = pdf::Array{contents};
  EXPECT_EQ(form_of(one_page({{"Contents", contents}}), "in.pdf", 1).error().message(),
            "pdf: page 1 of in.pdf: pdf: /Contents nesting too deep or cyclic");
}

// Limits apply to the joined result, so a repeat costs as much as its first use. Two copies of the
// ten-byte stream and their blank make exactly 21 bytes and pass, and a third fails. Array 11
// counts as two streams each time: twice is 4, and one more stream exceeds the limit.
TEST(PageContents, RepeatedStreamsAndArraysAreCopiedWithinTheLimits) {
  pdf::Document document;
  document.set({10, 0}, stream("a"));
  document.set({11, 0}, pdf::Array{pdf::Object({10, 0}), pdf::Object({10, 0})});
  document.set({12, 0}, stream(""));
  document.set({13, 0}, stream("0123456789"));
  auto refs = [](std::initializer_list<std::uint32_t> numbers) {
    pdf::Array array;
    for (std::uint32_t n : numbers) array.push_back(pdf::Object(pdf::ObjectId{n, 0}));
    return pdf::Object(std::move(array));
  };
  struct Case {
    pdf::Object contents;
    ContentLimits limits;
    std::string joined;  // or "error: …"
  };
  // Empty stream 12 still gets a blank on either side, hence the two blanks in "a a" + " " + "" +
  // " " + "a a".
  const Case cases[] = {
      {refs({11, 12, 11}), {}, "a a  a a"},
      // A repeat of what came first takes the blank the first did not.
      {refs({12, 11, 12, 11}), {}, " a a  a a"},
      {refs({13, 13}), {.bytes = 21}, "0123456789 0123456789"},
      {refs({13, 13, 13}),
       {.bytes = 21},
       "error: pdf: cannot decode content stream: malformed stream data: decoded data exceeds the size limit"},
      {refs({11, 11}), {.streams = 4}, "a a a a"},
      {refs({11, 11, 10}), {.streams = 4}, "error: pdf: /Contents joins more than 4 streams"},
  };
  for (const Case& c : cases) {
    std::string out;
    auto joined = page_contents(document, c.contents, out, c.limits);
    EXPECT_EQ(joined ? out : "error: " + joined.error().message(), c.joined) << pdf::to_pdf_syntax(c.contents);
  }
}

TEST(PageToXObject, TurnsAndScalesTheTrimBoxOntoTheOrigin) {
  pdf::Dictionary page{
      {"Rotate", pdf::Object::integer(90)}, {"MediaBox", box(0, 0, 300, 300)}, {"TrimBox", box(10, 20, 110, 220)}};
  auto blob = form_of(one_page(page), "in.pdf", 1).value();
  // With x' = y - 20 and y' = 110 - x, the trim corner (10, 20) lands on (0, 100) and (110, 220)
  // on (200, 0). The 100 × 200 box thus becomes 200 × 100 with its lower left at the origin.
  EXPECT_EQ(*blob.dict.get("Matrix"),
            pdf::Object(pdf::Array{pdf::Object::real(0), pdf::Object::real(-1), pdf::Object::real(1),
                                   pdf::Object::real(0), pdf::Object::real(-20), pdf::Object::real(110)}));
  EXPECT_EQ(blob.width, 200);
  EXPECT_EQ(blob.height, 100);
  // one_page takes its dictionary by value, so `page` is still as written above and can be
  // extended for a second document.
  page.set("UserUnit", pdf::Object::integer(2));
  blob = form_of(one_page(page), "in.pdf", 1).value();
  // A user unit of 2 doubles all the matrix entries, offsets included, and with them the width and
  // height.
  EXPECT_EQ(*blob.dict.get("Matrix"),
            pdf::Object(pdf::Array{pdf::Object::real(0), pdf::Object::real(-2), pdf::Object::real(2),
                                   pdf::Object::real(0), pdf::Object::real(-40), pdf::Object::real(220)}));
  EXPECT_EQ(blob.width, 400);
  EXPECT_EQ(blob.height, 200);
  // The box stays in the page's own unscaled coordinates, since the matrix is what turns and
  // scales it.
  EXPECT_EQ(*blob.dict.get("BBox"), pdf::Object(box(10, 20, 110, 220)));
}

TEST(LoadInputXObject, RefusesSvgWithoutEmbedModeBeforeReadingTheFile) {
  pdf::SourceCache cache;
  FormSources sources(cache);
  // The path names no real file, so an attempt to read it first would give a different error than
  // the missing embed mode.
  EXPECT_EQ(load_input_xobject(sources, "/missing/a.svg", core::InputKind::Svg, std::nullopt, 1).error().message(),
            "pdf: svg_mode_missing: SVG input /missing/a.svg has no embed mode");
  EXPECT_TRUE(cache.empty());
}

}  // namespace
}  // namespace folv::sheet
