/*
 * Checks how page content is cut down to what prints, given the set of groups that do not. A
 * shared fixture builds one small document of groups, membership dictionaries and forms, and a
 * table runs content streams through it, comparing the result or the error text as one string. A
 * second test builds its own document and passes copies of two memberships through the removal of
 * cyclic visibility expressions. Nothing is read from disk, and the order of the tests does not
 * matter.
 */
#include "pdfx/hidden_content.hpp"

#include <gtest/gtest.h>

namespace folv::sheet {
namespace {

// Groups 5 (not printed) and 6 (printed), membership dictionaries over them, and forms
// marked with either.
struct Layers {
  // Objects are set under fixed numbers, and the resources at the end name them by reference, so a
  // new case needs both an object and a /Properties entry.
  Layers() {
    const pdf::Object off(pdf::ObjectId{5, 0});
    const pdf::Object on(pdf::ObjectId{6, 0});
    document.set({5, 0}, pdf::Dictionary{{"Type", pdf::Object::name("OCG")}});
    document.set({6, 0}, pdf::Dictionary{{"Type", pdf::Object::name("OCG")}});
    auto membership = [&](pdf::Array groups, std::string_view policy) {
      return pdf::Dictionary{{"Type", pdf::Object::name("OCMD")}, {"OCGs", std::move(groups)}, {"P", pdf::Object::name(policy)}};
    };
    // The same two groups under two policies: with 5 off and 6 on, AnyOn shows the content and
    // AllOn hides it.
    document.set({7, 0}, membership({off, on}, "AnyOn"));
    document.set({8, 0}, membership({off, on}, "AllOn"));
    // A membership with neither groups nor expression has nothing to hide it, so its content
    // stays.
    document.set({9, 0}, pdf::Dictionary{{"Type", pdf::Object::name("OCMD")}});
    // Visibility expressions, which decide over /OCGs; one that does not read has no effect.
    auto expression = [&](pdf::Array ve, pdf::Array groups) {
      return pdf::Dictionary{{"Type", pdf::Object::name("OCMD")}, {"VE", std::move(ve)}, {"OCGs", std::move(groups)}};
    };
    const pdf::Object negated(pdf::Array{pdf::Object::name("Not"), off});
    // Here and in the next two, /OCGs alone would give the opposite answer. Not off is true, so
    // the content stays although its one listed group is off; a reader that ignored /VE would fail
    // the case.
    document.set({12, 0}, expression({pdf::Object::name("Not"), off}, {off}));
    // And over on, Not off and off is true, true, false, so the content goes although /OCGs lists
    // only the printed group.
    document.set({13, 0}, expression({pdf::Object::name("And"), on, negated, off}, {on}));
    document.set({14, 0}, expression({pdf::Object::name("Or"), off, pdf::Array{pdf::Object::name("And"), on}}, {off}));
    // Xor is no operator of these expressions, so /OCGs decides, and its one group is off: the
    // content goes.
    document.set({15, 0}, expression({pdf::Object::name("Xor"), on}, {off}));
    pdf::Object deep = off;
    // Forty nested Or arrays around the hidden group. Worked out in full they would be false and
    // hide the content, yet the table expects it kept: past some depth the expression counts as
    // unread, and the empty /OCGs hides nothing.
    for (int i = 0; i < 40; ++i) deep = pdf::Array{pdf::Object::name("Or"), std::move(deep)};
    document.set({16, 0}, expression(*deep.as_array(), {}));
    auto form = [](pdf::Object oc) {
      return pdf::Stream::make(pdf::Dictionary{{"Subtype", pdf::Object::name("Form")}, {"OC", std::move(oc)}}, "");
    };
    // Forms carry /OC in their own dictionary, so the Do operator is what has to go, with no
    // marked section around it.
    document.set({10, 0}, form(off));
    document.set({11, 0}, form(on));
    // The explicit length of 4 keeps the NUL byte in the last key; built from the bare literal,
    // the string would end after three characters.
    resources = pdf::Dictionary{{"Properties", pdf::Dictionary{{"off", off},
                                                               {"on", on},
                                                               {"any", pdf::Object(pdf::ObjectId{7, 0})},
                                                               {"all", pdf::Object(pdf::ObjectId{8, 0})},
                                                               {"none", pdf::Object(pdf::ObjectId{9, 0})},
                                                               {"not-off", pdf::Object(pdf::ObjectId{12, 0})},
                                                               {"and", pdf::Object(pdf::ObjectId{13, 0})},
                                                               {"or", pdf::Object(pdf::ObjectId{14, 0})},
                                                               {"unread", pdf::Object(pdf::ObjectId{15, 0})},
                                                               {"deep", pdf::Object(pdf::ObjectId{16, 0})},
                                                               {std::string("odd\0", 4), off}}},
                                {"XObject", pdf::Dictionary{{"Hidden", pdf::Object(pdf::ObjectId{10, 0})},
                                                            {"Shown", pdf::Object(pdf::ObjectId{11, 0})}}}};
  }

  // An error comes back as text with a prefix, so a table row can expect a failure just as it
  // expects content.
  std::string printed(std::string_view content) const {
    auto out = without_hidden_content(document, content, &resources, hidden);
    return out ? *out : "error: " + out.error().message();
  }

  pdf::Document document;
  pdf::Dictionary resources;
  // Only 5 is listed, so 6 counts as printed by its absence; memberships are not listed and have
  // to be worked out from their groups.
  std::set<pdf::ObjectId> hidden{{5, 0}};
};

TEST(HiddenContent, LeavesOutWhatTheFileDoesNotPrint) {
  const Layers layers;
  // Each pair is the content and what must remain of it. A cut begins right after the operator
  // before it, so the space in front goes and the one behind stays: a, the section, then c leaves
  // a single space between a and c. Content with nothing hidden must come back unchanged, comments
  // included.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"0 g 0 0 1 1 re f", "0 g 0 0 1 1 re f"},
      {"a /OC /off BDC b EMC c", "a c"},
      {"a /OC /on BDC b EMC c", "a /OC /on BDC b EMC c"},
      // Sections nested in a hidden one go with it, whatever their groups.
      {"/OC /off BDC /OC /on BDC (x) Tj EMC /Span <</MCID 1>> BDC y EMC EMC z", " z"},
      {"/OC /on BDC /OC /off BDC x EMC y EMC", "/OC /on BDC y EMC"},
      {"/OC /any BDC x EMC", "/OC /any BDC x EMC"},
      {"/OC /all BDC x EMC", ""},
      {"/OC /none BDC x EMC", "/OC /none BDC x EMC"},
      {"/OC /not-off BDC x EMC", "/OC /not-off BDC x EMC"},
      {"/OC /and BDC x EMC", ""},
      {"/OC /or BDC x EMC", "/OC /or BDC x EMC"},
      {"/OC /unread BDC x EMC", ""},
      {"/OC /deep BDC x EMC", "/OC /deep BDC x EMC"},
      {"/OC /odd# BDC x EMC y", " y"},
      {"/Hidden Do /Shown Do", " /Shown Do"},
      {"/OC /off BDC BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 EI EMC Q", " Q"},
      {"q [(a) 1 (b)] TJ % /OC /off BDC\nQ", "q [(a) 1 (b)] TJ % /OC /off BDC\nQ"},
      {"/OC /off BDC (unbalanced", "error: pdf: cannot parse the page content stream: unterminated string"},
  };
  for (const auto& [content, printed] : cases) EXPECT_EQ(layers.printed(content), printed) << content;
}

// A membership whose expression comes back to it loses the expression; one that shares a
// sub-expression down a long chain keeps it, and the chain is walked once, not once a path.
TEST(HiddenContent, CyclicExpressionsGoAndSharedOnesAreWalkedOnce) {
  pdf::Document document;
  const pdf::Object group(pdf::ObjectId{1, 0});
  document.set({1, 0}, pdf::Dictionary{{"Type", pdf::Object::name("OCG")}});
  auto membership = [](pdf::Object ve) {
    return pdf::Dictionary{{"Type", pdf::Object::name("OCMD")}, {"VE", std::move(ve)}};
  };
  // 10 points at itself; 20 at a chain of 30 levels, each naming the next twice.
  document.set({10, 0}, membership(pdf::Array{pdf::Object::name("Not"), pdf::Object(pdf::ObjectId{10, 0})}));
  // Levels 0 to 29 are objects 100 to 129, and the last names the group. With two references a
  // level there are 2^30 paths, about a billion, so a walk that followed each path would not end
  // in reasonable time; that is how the test would show it.
  for (std::uint32_t level = 0; level < 30; ++level) {
    const pdf::Object next = level + 1 < 30 ? pdf::Object(pdf::ObjectId{101 + level, 0}) : group;
    document.set({100 + level, 0}, pdf::Array{pdf::Object::name("And"), next, next});
  }
  document.set({20, 0}, membership(pdf::Object(pdf::ObjectId{100, 0})));
  SharedObjects objects;
  // The list holds copies in this order, so index 0 below is the cyclic membership and index 1 the
  // shared chain. The checks read the list, not the document.
  for (const std::uint32_t number : {10u, 20u}) {
    objects.emplace_back(pdf::ObjectId{number, 0},
                         std::make_shared<const pdf::Object>(**document.get({number, 0})));
  }
  without_cyclic_expressions(document, objects);
  EXPECT_EQ(objects[0].second->as_dictionary()->get("VE"), nullptr);
  EXPECT_NE(objects[1].second->as_dictionary()->get("VE"), nullptr);
}

}  // namespace
}  // namespace folv::sheet
