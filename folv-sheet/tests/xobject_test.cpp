#include "folv/sheet/xobject.hpp"

#include <gtest/gtest.h>

#include "folv/pdf/page_tree.hpp"
#include "folv/sheet/input_xobject.hpp"

namespace folv::sheet {
namespace {

pdf::Array box(double x0, double y0, double x1, double y1) {
  return pdf::Array{pdf::Object::real(static_cast<float>(x0)), pdf::Object::real(static_cast<float>(y0)),
                    pdf::Object::real(static_cast<float>(x1)), pdf::Object::real(static_cast<float>(y1))};
}

// A one-page document; `page` gets /Type, /Parent and a MediaBox of 200 × 300.
pdf::SourceDoc one_page(pdf::Dictionary page, pdf::Dictionary pages_extra = {},
                        std::vector<std::pair<pdf::ObjectId, pdf::Object>> extra = {}) {
  pdf::Document document;
  for (auto& [id, object] : extra) document.set(id, std::move(object));
  pdf::ObjectId pages{1, 0};
  document.set(pages, pdf::Null{});
  page.set("Type", pdf::Object::name("Page"));
  page.set("Parent", pdf::Object(pages));
  if (!page.contains("MediaBox")) page.set("MediaBox", box(0, 0, 200, 300));
  pdf::ObjectId page_id = document.add(std::move(page));
  pdf::Dictionary node{{"Type", pdf::Object::name("Pages")},
                       {"Kids", pdf::Array{pdf::Object(page_id)}},
                       {"Count", pdf::Object::integer(1)}};
  for (const auto& entry : pages_extra) node.set(entry.key, entry.value);
  document.set(pages, std::move(node));
  document.trailer.set("Root", pdf::Object(document.add(pdf::Dictionary{{"Type", pdf::Object::name("Catalog")},
                                                                        {"Pages", pdf::Object(pages)}})));
  pdf::SourceDoc source{std::move(document), {}};
  source.pages = pdf::page_map(source.document);
  return source;
}

pdf::Object stream(std::string_view data) { return pdf::Stream::make({}, std::string(data)); }

TEST(PageToXObject, JoinsContentStreamsWithOneBlank) {
  pdf::Dictionary resources{{"ProcSet", pdf::Array{pdf::Object::name("PDF")}}};
  auto blob = page_to_xobject(
      one_page({{"Contents", pdf::Array{pdf::Object({10, 0}), pdf::Object({11, 0})}}, {"Resources", resources}}, {},
               {{{10, 0}, stream("0 g")}, {{11, 0}, stream("0 0 1 1 re f")}}),
      "in.pdf", 1);
  ASSERT_TRUE(blob.has_value()) << blob.error().message();
  EXPECT_EQ(blob->content, "0 g 0 0 1 1 re f");
  EXPECT_EQ(*blob->dict.get("Length"), pdf::Object::integer(16));
  EXPECT_EQ(*blob->dict.get("Resources"), pdf::Object(resources));
  auto empty = page_to_xobject(one_page({{"Contents", pdf::Array{}}}), "in.pdf", 1).value();
  EXPECT_EQ(empty.content, "");
  EXPECT_FALSE(empty.dict.contains("Resources"));
}

TEST(PageToXObject, FindsInheritedAndIndirectResourcesAndCopiesEachObjectOnce) {
  pdf::Dictionary resources{{"Font", pdf::Dictionary{{"F1", pdf::Object({20, 0})}}},
                            {"XObject", pdf::Dictionary{{"Fm", pdf::Object({21, 0})}}}};
  pdf::Object nested = pdf::Stream::make(
      {{"Resources", pdf::Dictionary{{"Font", pdf::Dictionary{{"F1", pdf::Object({20, 0})}}}}}}, "BT ET");
  auto source = one_page({{"Contents", pdf::Object({10, 0})}}, {{"Resources", pdf::Object({30, 0})}},
                         {{{10, 0}, stream("q Q")},
                          {{20, 0}, pdf::Dictionary{{"Type", pdf::Object::name("Font")}}},
                          {{21, 0}, nested},
                          {{30, 0}, resources}});
  auto blob = page_to_xobject(source, "in.pdf", 1);
  ASSERT_TRUE(blob.has_value()) << blob.error().message();
  EXPECT_EQ(*blob->dict.get("Resources"), pdf::Object(resources));
  ASSERT_EQ(blob->objects.size(), 2u);
  EXPECT_EQ(blob->objects[0].first, (pdf::ObjectId{20, 0}));
  EXPECT_EQ(blob->objects[1].first, (pdf::ObjectId{21, 0}));
}

TEST(PageToXObject, ReportsPagesThatCannotBecomeForms) {
  struct Case {
    pdf::SourceDoc source;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({one_page({{"Contents", pdf::Object({10, 0})}}, {}, {{{10, 0}, stream("0 g")}}),
                   "pdf: page 1 of in.pdf: page has content but no /Resources on the page or any ancestor"});
  cases.push_back({one_page({{"Resources", pdf::Dictionary{{"Font", pdf::Object({99, 0})}}}}),
                   "pdf: page 1 of in.pdf: pdf: cannot resolve resource object (99, 0): object (99, 0) is missing"});
  cases.push_back({one_page({{"Contents", pdf::Object({10, 0})}}, {}, {{{10, 0}, pdf::Array{pdf::Object({10, 0})}}}),
                   "pdf: page 1 of in.pdf: pdf: /Contents nesting too deep or cyclic"});
  cases.push_back(
      {one_page({{"Contents", pdf::Object::integer(3)}}),
       "pdf: page 1 of in.pdf: pdf: /Contents entry is a Integer, expected a stream or an array of streams"});
  for (const Case& c : cases) EXPECT_EQ(page_to_xobject(c.source, "in.pdf", 1).error().message(), c.message);
  EXPECT_EQ(page_to_xobject(cases[0].source, "in.pdf", 2).error().message(), "pdf: page 2 not found in in.pdf");
}

TEST(PageToXObject, ReadsStreamsUpToSixteenLevelsDeep) {
  pdf::Object contents = stream("0 g");
  for (int i = 0; i < 16; ++i) contents = pdf::Array{contents};
  EXPECT_EQ(page_to_xobject(one_page({{"Contents", contents}}), "in.pdf", 1).error().message(),
            "pdf: page 1 of in.pdf: page has content but no /Resources on the page or any ancestor");
  contents = pdf::Array{contents};
  EXPECT_EQ(page_to_xobject(one_page({{"Contents", contents}}), "in.pdf", 1).error().message(),
            "pdf: page 1 of in.pdf: pdf: /Contents nesting too deep or cyclic");
}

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
  auto blob = page_to_xobject(one_page(page), "in.pdf", 1).value();
  EXPECT_EQ(*blob.dict.get("Matrix"),
            pdf::Object(pdf::Array{pdf::Object::real(0), pdf::Object::real(-1), pdf::Object::real(1),
                                   pdf::Object::real(0), pdf::Object::real(-20), pdf::Object::real(110)}));
  EXPECT_EQ(blob.width, 200);
  EXPECT_EQ(blob.height, 100);
  page.set("UserUnit", pdf::Object::integer(2));
  blob = page_to_xobject(one_page(page), "in.pdf", 1).value();
  EXPECT_EQ(*blob.dict.get("Matrix"),
            pdf::Object(pdf::Array{pdf::Object::real(0), pdf::Object::real(-2), pdf::Object::real(2),
                                   pdf::Object::real(0), pdf::Object::real(-40), pdf::Object::real(220)}));
  EXPECT_EQ(blob.width, 400);
  EXPECT_EQ(blob.height, 200);
  EXPECT_EQ(*blob.dict.get("BBox"), pdf::Object(box(10, 20, 110, 220)));
}

TEST(LoadInputXObject, RefusesSvgWithoutEmbedModeBeforeReadingTheFile) {
  pdf::SourceCache cache;
  EXPECT_EQ(load_input_xobject(cache, "/missing/a.svg", core::InputKind::Svg, std::nullopt, 1).error().message(),
            "pdf: svg_mode_missing: SVG input /missing/a.svg has no embed mode");
  EXPECT_TRUE(cache.empty());
}

}  // namespace
}  // namespace folv::sheet
