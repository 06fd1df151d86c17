/*
 * Checks how a page's boxes, rotation and user unit are worked out from its own dictionary and its
 * chain of parents. The tests build small documents in memory, resolve a page and compare the
 * outcome as text, so that a success and an error message can go through one comparison. The
 * helpers give page 2 0 under node 1 0; the ancestor and resolver tests build longer trees by
 * hand. A resolver shared between pages is held both to fixed text and to what the one-page
 * function gives.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "folv/pdf/page_boxes.hpp"

namespace folv::pdf {
namespace {

constexpr ObjectId kRoot{1, 0};
constexpr ObjectId kPage{2, 0};
// The label is text for error messages and need not match the page asked for: the tests pass it
// for objects 8 0 and 100 0 as well.
constexpr std::string_view kLabel = "page 2 of in.pdf";

Object rect(double a, double b, double c, double d) {
  auto number = [](double v) {
    // Whole values become integers and the rest reals, so rect(0.5, 0.25, 10.75, 20) mixes both.
    // Infinity equals its own trunc, so the finite test is what keeps it from a cast to an integer
    // that cannot hold it.
    return v == std::trunc(v) && std::isfinite(v) ? Object::integer(static_cast<std::int64_t>(v))
                                                  : Object::real(static_cast<float>(v));
  };
  return Array{number(a), number(b), number(c), number(d)};
}

// A Pages node (1 0) holding one page (2 0); both take the given entries.
Document page_document(Dictionary page, Dictionary root = {}) {
  Document document;
  // The links are set after the caller's entries and so replace a /Type, /Kids or /Parent passed
  // in. A test that needs another /Parent changes it in the finished document.
  root.set("Type", Object::name("Pages"));
  root.set("Kids", Array{Object(kPage)});
  page.set("Type", Object::name("Page"));
  page.set("Parent", Object(kRoot));
  document.set(kRoot, std::move(root));
  document.set(kPage, std::move(page));
  return document;
}

std::string boxes_or_error(const Document& document) {
  auto boxes = resolve_page_boxes(document, kPage, kLabel);
  if (!boxes) return boxes.error().message();
  auto show = [](const PageRect& r) {
    return "[" + std::to_string(r.x0) + " " + std::to_string(r.y0) + " " + std::to_string(r.x1) + " " +
           std::to_string(r.y1) + "]";
  };
  return show(boxes->visible) + show(boxes->trim) + show(boxes->bleed) + " r" + std::to_string(boxes->rotate) + " u" +
         std::to_string(boxes->user_unit);
}

// Has to format as `show` does, with the six decimals of std::to_string, or equal boxes would
// compare unequal.
std::string box(double a, double b, double c, double d) {
  return "[" + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d) + "]";
}

// `page` and `root` are the entries for the page and its parent; `expected` is the text of
// boxes_or_error, either boxes or an error message.
struct BoxCase {
  const char* what;
  Dictionary page;
  Dictionary root;
  std::string expected;
};

TEST(ResolvePageBoxes, Boxes) {
  const std::string letter = box(0, 0, 612, 792);
  const std::string plain = " r0 u1.000000";
  // The visible box is the media box cut to the crop box, and the trim and bleed boxes equal it
  // when both are absent. Crop [-10 100 700 700] on a 612 by 792 page becomes [0 100 612 700].
  // Trim [10 10 120 90] on a 100 by 100 page is cut to [10 10 100 90], and bleed [20 5 50 50] then
  // grows around it to [10 5 100 90]. Sharing an edge is no overlap, so a bleed box starting at x
  // = 100 there is an error.
  const BoxCase cases[] = {
      {"media box only", {{"MediaBox", rect(0, 0, 612, 792)}}, {}, letter + letter + letter + plain},
      {"inherited media box", {}, {{"MediaBox", rect(0, 0, 612, 792)}}, letter + letter + letter + plain},
      {"no media box anywhere", {}, {}, "pdf: page 2 of in.pdf: no /MediaBox on the page or any ancestor"},
      {"reversed rectangle", {{"MediaBox", rect(612, 792, 0, 0)}}, {}, letter + letter + letter + plain},
      {"zero area",
       {{"MediaBox", rect(0, 0, 612, 0)}},
       {},
       "pdf: page 2 of in.pdf: pdf: invalid /MediaBox: pdf: rect [0.0, 0.0, 612.0, 0.0] has zero area"},
      {"three numbers",
       {{"MediaBox", Array{Object::integer(0), Object::integer(0), Object::integer(3)}}},
       {},
       "pdf: page 2 of in.pdf: pdf: invalid /MediaBox: pdf: rect array must have 4 numbers, has 3"},
      {"not an array",
       {{"MediaBox", Object::name("Letter")}},
       {},
       "pdf: page 2 of in.pdf: pdf: invalid /MediaBox: pdf: rect is not an array"},
      {"entry of another kind",
       {{"MediaBox", Array{Object::integer(0), Object(), Object::integer(1), Object::integer(1)}}},
       {},
       "pdf: page 2 of in.pdf: pdf: invalid /MediaBox: pdf: rect entry is a Null, not a number"},
      {"non-finite entry",
       {{"MediaBox", Array{Object::integer(0), Object::real(NAN), Object::real(0.5f), Object::integer(1)}}},
       {},
       "pdf: page 2 of in.pdf: pdf: invalid /MediaBox: pdf: rect [0.0, NaN, 0.5, 1.0] has a non-finite entry"},
      {"bad inherited box",
       {{"MediaBox", rect(0, 0, 10, 10)}},
       {{"CropBox", rect(0, 0, 0, 0)}},
       "pdf: page 2 of in.pdf: pdf: invalid inherited /CropBox: pdf: rect [0.0, 0.0, 0.0, 0.0] has zero area"},
      {"crop box clipped to the media box",
       {{"MediaBox", rect(0, 0, 612, 792)}, {"CropBox", rect(-10, 100, 700, 700)}},
       {},
       box(0, 100, 612, 700) + box(0, 100, 612, 700) + box(0, 100, 612, 700) + plain},
      {"crop box outside",
       {{"MediaBox", rect(0, 0, 100, 100)}, {"CropBox", rect(100, 0, 200, 100)}},
       {},
       "pdf: page 2 of in.pdf: /CropBox does not overlap /MediaBox"},
      {"trim box clipped, bleed box holds the trim",
       {{"MediaBox", rect(0, 0, 100, 100)}, {"TrimBox", rect(10, 10, 120, 90)}, {"BleedBox", rect(20, 5, 50, 50)}},
       {},
       box(0, 0, 100, 100) + box(10, 10, 100, 90) + box(10, 5, 100, 90) + plain},
      {"bleed box inside the trim box",
       {{"MediaBox", rect(0, 0, 100, 100)}, {"TrimBox", rect(10, 10, 90, 90)}, {"BleedBox", rect(20, 20, 30, 30)}},
       {},
       box(0, 0, 100, 100) + box(10, 10, 90, 90) + box(10, 10, 90, 90) + plain},
      {"trim box outside",
       {{"MediaBox", rect(0, 0, 100, 100)}, {"TrimBox", rect(0, 200, 100, 300)}},
       {},
       "pdf: page 2 of in.pdf: /TrimBox does not overlap the visible page"},
      {"bleed box touching an edge",
       {{"MediaBox", rect(0, 0, 100, 100)}, {"BleedBox", rect(100, 0, 150, 100)}},
       {},
       "pdf: page 2 of in.pdf: /BleedBox does not overlap the visible page"},
      {"trim and bleed inherited from the Pages node",
       {{"MediaBox", rect(0, 0, 100, 100)}},
       {{"TrimBox", rect(10, 10, 90, 90)}, {"BleedBox", rect(5, 5, 95, 95)}},
       box(0, 0, 100, 100) + box(10, 10, 90, 90) + box(5, 5, 95, 95) + plain},
      {"real coordinates",
       {{"MediaBox", rect(0.5, 0.25, 10.75, 20)}},
       {},
       box(0.5, 0.25, 10.75, 20) + box(0.5, 0.25, 10.75, 20) + box(0.5, 0.25, 10.75, 20) + plain},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(boxes_or_error(page_document(c.page, c.root)), c.expected) << c.what;
  }
}

TEST(ResolvePageBoxes, ReadsThroughReferences) {
  // The box is a reference to 3 0 and its second number a reference to 4 0, so both levels must be
  // followed to reach [0 10 50 60].
  Document document = page_document({{"MediaBox", Object(ObjectId{3, 0})}});
  document.set({3, 0}, Array{Object::integer(0), Object(ObjectId{4, 0}), Object::integer(50), Object::integer(60)});
  document.set({4, 0}, Object::integer(10));
  EXPECT_EQ(boxes_or_error(document), box(0, 10, 50, 60) + box(0, 10, 50, 60) + box(0, 10, 50, 60) + " r0 u1.000000");

  // 4 0 is now itself a reference, so the error names both the object the box refers to and the
  // one where the chain breaks. The 10 read before must not be remembered.
  document.set({4, 0}, Object(ObjectId{5, 0}));  // now dangling
  EXPECT_EQ(
      boxes_or_error(document),
      "pdf: page 2 of in.pdf: pdf: invalid /MediaBox: pdf: cannot resolve reference (4, 0): object (5, 0) is missing");

  // With no page dictionary to read, the label stands inside the message rather than in front of
  // it.
  EXPECT_EQ(resolve_page_boxes(document, ObjectId{8, 0}, kLabel).error().message(),
            "pdf: cannot read page dict of page 2 of in.pdf: object (8, 0) is missing");
}

TEST(ResolvePageBoxes, AncestorWalk) {
  // A /Parent that names a missing object.
  Document broken = page_document({});
  broken.find(kPage)->as_dictionary()->set("Parent", Object(ObjectId{7, 0}));
  EXPECT_EQ(boxes_or_error(broken),
            "pdf: page 2 of in.pdf: pdf: cannot read ancestor (7, 0): object (7, 0) is missing");

  // A /Parent cycle ends after 64 ancestors without a failure.
  Document cycle = page_document({{"MediaBox", rect(0, 0, 10, 10)}});
  // The walk goes from 2 0 to 1 0 and then stays at 1 0; the box found on the page itself must
  // survive reaching the limit.
  cycle.find(kRoot)->as_dictionary()->set("Parent", Object(kRoot));
  EXPECT_EQ(boxes_or_error(cycle), box(0, 0, 10, 10) + box(0, 0, 10, 10) + box(0, 0, 10, 10) + " r0 u1.000000");

  // 64 ancestors are looked at, the 65th is not.
  auto chain = [](std::uint32_t depth) {
    Document document;
    document.set({100, 0}, Dictionary{{"Type", Object::name("Page")}, {"Parent", Object(ObjectId{1, 0})}});
    for (std::uint32_t n = 1; n < depth; ++n) document.set({n, 0}, Dictionary{{"Parent", Object(ObjectId{n + 1, 0})}});
    document.set({depth, 0}, Dictionary{{"MediaBox", rect(0, 0, 1, 1)}, {"Rotate", Object::integer(90)}});
    return document;
  };
  auto reached = resolve_page_boxes(chain(64), {100, 0}, kLabel);
  ASSERT_TRUE(reached) << reached.error().message();
  EXPECT_EQ(reached->rotate, 90);
  EXPECT_EQ(resolve_page_boxes(chain(65), {100, 0}, kLabel).error().message(),
            "pdf: page 2 of in.pdf: no /MediaBox on the page or any ancestor");
}

TEST(PageRotate, Values) {
  // Multiples of 90 are brought into one turn: -90 gives 270 and 450 gives 90. A real passes when
  // it is whole, so 90.0 is accepted and 90.5 is refused by its type. 1e30 is whole but beyond 64
  // bits; it is held at the largest signed value, which ends in 7 and so is no multiple of 90.
  const std::pair<Object, std::string> cases[] = {
      {Object::integer(-90), "270"},
      {Object::integer(450), "90"},
      {Object::integer(-720), "0"},
      {Object::real(90.0f), "90"},
      {Object::real(1e30f), "pdf: page 2 of in.pdf: pdf: invalid /Rotate 9223372036854775807: not a multiple of 90"},
      {Object::integer(45), "pdf: page 2 of in.pdf: pdf: invalid /Rotate 45: not a multiple of 90"},
      {Object::real(90.5f), "pdf: page 2 of in.pdf: pdf: invalid /Rotate: Real"},
      {Object::name("R90"), "pdf: page 2 of in.pdf: pdf: invalid /Rotate: Name"},
  };
  for (const auto& [value, expected] : cases) {
    Document document = page_document({{"MediaBox", rect(0, 0, 1, 1)}, {"Rotate", value}});
    auto boxes = resolve_page_boxes(document, kPage, kLabel);
    EXPECT_EQ(boxes ? std::to_string(boxes->rotate) : boxes.error().message(), expected) << to_pdf_syntax(value);
  }
  // Inherited from the Pages node; a /Parent naming the page itself ends the walk.
  Document inherited = page_document({{"MediaBox", rect(0, 0, 1, 1)}}, {{"Rotate", Object::integer(180)}});
  EXPECT_EQ(resolve_page_boxes(inherited, kPage, kLabel)->rotate, 180);
  Document self = page_document({{"MediaBox", rect(0, 0, 1, 1)}});
  self.find(kPage)->as_dictionary()->set("Parent", Object(kPage));
  EXPECT_EQ(resolve_page_boxes(self, kPage, kLabel)->rotate, 0);
}

// One resolver over pages of three parents, taken out of order: each page comes out as
// resolve_page_boxes has it alone, what a parent's pages inherit (a failure included)
// never reaching the pages of another, nor those with entries of their own.
TEST(PageBoxResolver, PagesOfManyParentsResolveAsEachAlone) {
  // Node 1 0 gives the media box and 90 degrees to the nodes under it. 3 0 adds a usable crop box
  // and 4 0 one of zero area, which fails a page that inherits it but not one with its own.
  Document document;
  document.set(
      {1, 0},
      Dictionary{{"Type", Object::name("Pages")}, {"MediaBox", rect(0, 0, 100, 100)}, {"Rotate", Object::integer(90)}});
  document.set(
      {3, 0},
      Dictionary{{"Type", Object::name("Pages")}, {"Parent", Object(ObjectId{1, 0})}, {"CropBox", rect(0, 0, 50, 50)}});
  document.set(
      {4, 0},
      Dictionary{{"Type", Object::name("Pages")}, {"Parent", Object(ObjectId{1, 0})}, {"CropBox", rect(0, 0, 0, 0)}});
  const auto page = [&](std::uint32_t number, std::uint32_t parent, Dictionary own = {}) {
    own.set("Type", Object::name("Page"));
    own.set("Parent", Object(ObjectId{parent, 0}));
    document.set({number, 0}, std::move(own));
  };
  page(10, 3);
  // The page's own 0 must win over the inherited 90, even though 0 is also what a page without any
  // /Rotate gets.
  page(11, 3, {{"CropBox", rect(0, 0, 20, 20)}, {"Rotate", Object::integer(0)}});
  page(12, 4);
  page(13, 4, {{"CropBox", rect(0, 0, 30, 30)}});
  page(14, 1);
  // The right edge is enough to tell the crop boxes apart: they start at 0 and end at 20, 30 or
  // 50, or at 100 where the media box applies.
  const auto shown = [](const std::expected<PageBoxes, PdfError>& boxes) {
    if (!boxes) return boxes.error().message();
    return std::to_string(boxes->visible.x1) + " r" + std::to_string(boxes->rotate);
  };
  // Page 12 fails, 13 under the same parent succeeds, and 12 must then fail again with the same
  // message. Page 10 comes back after the pages of 4 0, and 14 must not pick up a crop box from
  // either node.
  const std::pair<std::uint32_t, std::string> pages[] = {
      {10, "50.000000 r90"},
      {11, "20.000000 r0"},
      {12, "pdf: page 2 of in.pdf: pdf: invalid inherited /CropBox: pdf: rect [0.0, 0.0, 0.0, 0.0] has zero area"},
      {13, "30.000000 r90"},
      {12, "pdf: page 2 of in.pdf: pdf: invalid inherited /CropBox: pdf: rect [0.0, 0.0, 0.0, 0.0] has zero area"},
      {10, "50.000000 r90"},
      {14, "100.000000 r90"},
      {13, "30.000000 r90"},
  };
  PageBoxResolver resolver;
  for (const auto& [number, expected] : pages) {
    const ObjectId id{number, 0};
    const auto boxes = resolver.resolve(document, **document.dictionary(id), [] { return std::string(kLabel); });
    // The fixed text catches a mistake that both ways of resolving share; the next check catches
    // the two drifting apart.
    EXPECT_EQ(shown(boxes), expected) << number;
    EXPECT_EQ(shown(boxes), shown(resolve_page_boxes(document, id, kLabel))) << number;
  }
}

TEST(PageUserUnit, Values) {
  Document document;
  document.set({9, 0}, Object::real(2.5f));
  // Infinity is greater than 0 but refused all the same. References are followed before the value
  // is judged: 9 0 gives 2.5, while the missing 8 0 is reported as unresolved rather than as a bad
  // value.
  const std::pair<Object, std::string> cases[] = {
      {Object::integer(2), "2.000000"},
      {Object(ObjectId{9, 0}), "2.500000"},
      {Object::integer(0), "pdf: page 2 of in.pdf: invalid /UserUnit 0: must be a number greater than 0"},
      {Object::integer(-1), "pdf: page 2 of in.pdf: invalid /UserUnit -1: must be a number greater than 0"},
      {Object::real(INFINITY), "pdf: page 2 of in.pdf: invalid /UserUnit inf: must be a number greater than 0"},
      {Object::real(NAN), "pdf: page 2 of in.pdf: invalid /UserUnit NaN: must be a number greater than 0"},
      {Object::name("U"), "pdf: page 2 of in.pdf: invalid /UserUnit Name: must be a number greater than 0"},
      {Object(ObjectId{8, 0}),
       "pdf: page 2 of in.pdf: cannot resolve /UserUnit: pdf: cannot resolve reference (8, 0): object (8, 0) is missing"},
  };
  for (const auto& [value, expected] : cases) {
    auto unit = page_user_unit(document, Dictionary{{"UserUnit", value}}, kLabel);
    EXPECT_EQ(unit ? std::to_string(*unit) : unit.error().message(), expected) << to_pdf_syntax(value);
  }
  EXPECT_EQ(*page_user_unit(document, {}, kLabel), 1.0);
  // Only the page's own entry counts.
  Document on_node = page_document({{"MediaBox", rect(0, 0, 1, 1)}}, {{"UserUnit", Object::integer(3)}});
  EXPECT_EQ(resolve_page_boxes(on_node, kPage, kLabel)->user_unit, 1.0);
}

}  // namespace
}  // namespace folv::pdf
