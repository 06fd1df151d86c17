#include "folv/pdf/xobject.hpp"

#include <gtest/gtest.h>

#include "folv/pdf/input_xobject.hpp"
#include "folv/pdf/page_tree.hpp"

namespace folv::pdf {
namespace {

Array box(double x0, double y0, double x1, double y1) {
  return Array{Object::real(static_cast<float>(x0)), Object::real(static_cast<float>(y0)),
               Object::real(static_cast<float>(x1)), Object::real(static_cast<float>(y1))};
}

// A one-page document; `page` gets /Type, /Parent and a MediaBox of 200 × 300.
SourceDoc one_page(Dictionary page, Dictionary pages_extra = {}, std::vector<std::pair<ObjectId, Object>> extra = {}) {
  Document document;
  for (auto& [id, object] : extra) document.set(id, std::move(object));
  ObjectId pages{1, 0};
  document.set(pages, Null{});
  page.set("Type", Object::name("Page"));
  page.set("Parent", Object(pages));
  if (!page.contains("MediaBox")) page.set("MediaBox", box(0, 0, 200, 300));
  ObjectId page_id = document.add(std::move(page));
  Dictionary node{{"Type", Object::name("Pages")}, {"Kids", Array{Object(page_id)}}, {"Count", Object::integer(1)}};
  for (const auto& entry : pages_extra) node.set(entry.key, entry.value);
  document.set(pages, std::move(node));
  document.trailer.set("Root", Object(document.add(Dictionary{{"Type", Object::name("Catalog")}, {"Pages", Object(pages)}})));
  SourceDoc source{std::move(document), {}};
  source.pages = page_map(source.document);
  return source;
}

Object stream(std::string_view data) { return Stream::make({}, std::string(data)); }

TEST(PageToXObject, JoinsContentStreamsWithOneBlank) {
  Dictionary resources{{"ProcSet", Array{Object::name("PDF")}}};
  auto blob = page_to_xobject(one_page({{"Contents", Array{Object({10, 0}), Object({11, 0})}}, {"Resources", resources}}, {},
                                       {{{10, 0}, stream("0 g")}, {{11, 0}, stream("0 0 1 1 re f")}}),
                              "in.pdf", 1);
  ASSERT_TRUE(blob.has_value()) << blob.error().message();
  EXPECT_EQ(blob->content, "0 g 0 0 1 1 re f");
  EXPECT_EQ(*blob->dict.get("Length"), Object::integer(16));
  EXPECT_EQ(*blob->dict.get("Resources"), Object(resources));
  auto empty = page_to_xobject(one_page({{"Contents", Array{}}}), "in.pdf", 1).value();
  EXPECT_EQ(empty.content, "");
  EXPECT_FALSE(empty.dict.contains("Resources"));
}

TEST(PageToXObject, FindsInheritedAndIndirectResourcesAndCopiesEachObjectOnce) {
  Dictionary resources{{"Font", Dictionary{{"F1", Object({20, 0})}}}, {"XObject", Dictionary{{"Fm", Object({21, 0})}}}};
  Object nested = Stream::make({{"Resources", Dictionary{{"Font", Dictionary{{"F1", Object({20, 0})}}}}}}, "BT ET");
  auto source = one_page({{"Contents", Object({10, 0})}}, {{"Resources", Object({30, 0})}},
                         {{{10, 0}, stream("q Q")},
                          {{20, 0}, Dictionary{{"Type", Object::name("Font")}}},
                          {{21, 0}, nested},
                          {{30, 0}, resources}});
  auto blob = page_to_xobject(source, "in.pdf", 1);
  ASSERT_TRUE(blob.has_value()) << blob.error().message();
  EXPECT_EQ(*blob->dict.get("Resources"), Object(resources));
  ASSERT_EQ(blob->objects.size(), 2u);
  EXPECT_EQ(blob->objects[0].first, (ObjectId{20, 0}));
  EXPECT_EQ(blob->objects[1].first, (ObjectId{21, 0}));
}

TEST(PageToXObject, ReportsPagesThatCannotBecomeForms) {
  struct Case {
    SourceDoc source;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({one_page({{"Contents", Object({10, 0})}}, {}, {{{10, 0}, stream("0 g")}}),
                   "pdf: page 1 of in.pdf: page has content but no /Resources on the page or any ancestor"});
  cases.push_back({one_page({{"Resources", Dictionary{{"Font", Object({99, 0})}}}}),
                   "pdf: page 1 of in.pdf: pdf: cannot resolve resource object (99, 0): object (99, 0) is missing"});
  cases.push_back({one_page({{"Contents", Object({10, 0})}}, {}, {{{10, 0}, Array{Object({10, 0})}}}),
                   "pdf: page 1 of in.pdf: pdf: /Contents nesting too deep or cyclic"});
  cases.push_back({one_page({{"Contents", Object::integer(3)}}),
                   "pdf: page 1 of in.pdf: pdf: /Contents entry is a Integer, expected a stream or an array of streams"});
  for (const Case& c : cases) EXPECT_EQ(page_to_xobject(c.source, "in.pdf", 1).error().message(), c.message);
  EXPECT_EQ(page_to_xobject(cases[0].source, "in.pdf", 2).error().message(), "pdf: page 2 not found in in.pdf");
}

TEST(PageToXObject, ReadsStreamsUpToSixteenLevelsDeep) {
  Object contents = stream("0 g");
  for (int i = 0; i < 16; ++i) contents = Array{contents};
  EXPECT_EQ(page_to_xobject(one_page({{"Contents", contents}}), "in.pdf", 1).error().message(),
            "pdf: page 1 of in.pdf: page has content but no /Resources on the page or any ancestor");
  contents = Array{contents};
  EXPECT_EQ(page_to_xobject(one_page({{"Contents", contents}}), "in.pdf", 1).error().message(),
            "pdf: page 1 of in.pdf: pdf: /Contents nesting too deep or cyclic");
}

TEST(PageToXObject, TurnsAndScalesTheTrimBoxOntoTheOrigin) {
  Dictionary page{{"Rotate", Object::integer(90)}, {"MediaBox", box(0, 0, 300, 300)}, {"TrimBox", box(10, 20, 110, 220)}};
  auto blob = page_to_xobject(one_page(page), "in.pdf", 1).value();
  EXPECT_EQ(*blob.dict.get("Matrix"), Object(Array{Object::real(0), Object::real(-1), Object::real(1), Object::real(0),
                                                   Object::real(-20), Object::real(110)}));
  EXPECT_EQ(blob.width, 200);
  EXPECT_EQ(blob.height, 100);
  page.set("UserUnit", Object::integer(2));
  blob = page_to_xobject(one_page(page), "in.pdf", 1).value();
  EXPECT_EQ(*blob.dict.get("Matrix"), Object(Array{Object::real(0), Object::real(-2), Object::real(2), Object::real(0),
                                                   Object::real(-40), Object::real(220)}));
  EXPECT_EQ(blob.width, 400);
  EXPECT_EQ(blob.height, 200);
  EXPECT_EQ(*blob.dict.get("BBox"), Object(box(10, 20, 110, 220)));
}

TEST(LoadInputXObject, RefusesSvgWithoutEmbedModeBeforeReadingTheFile) {
  SourceCache cache;
  EXPECT_EQ(load_input_xobject(cache, "/missing/a.svg", core::InputKind::Svg, std::nullopt, 1).error().message(),
            "pdf: svg_mode_missing: SVG input /missing/a.svg has no embed mode");
  EXPECT_TRUE(cache.empty());
}

}  // namespace
}  // namespace folv::pdf
