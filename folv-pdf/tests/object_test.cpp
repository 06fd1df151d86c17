/*
 * Pins down the rules the object model promises its callers: the key order of dictionaries, what
 * counts as equal, what a copy shares, and how objects are spelled as text. The later tests put
 * objects into a Document and check how references are followed, how new numbers are given out and
 * how the page tree becomes a map from page number to object id. Each test builds its own objects
 * in memory, so none depends on another or on a file.
 */
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "folv/pdf/document.hpp"
#include "folv/pdf/object.hpp"
#include "folv/pdf/page_tree.hpp"

namespace folv::pdf {
namespace {

Array numbers(std::initializer_list<std::int64_t> values) {
  Array array;
  for (auto v : values) array.push_back(Object::integer(v));
  return array;
}

TEST(Dictionary, SetReplacesInPlaceAndAppendsNewKeys) {
  Dictionary dict{{"A", Object::integer(1)}, {"B", Object::integer(2)}};
  dict.set("A", Object::name("X"));
  dict.set("C", Object::boolean(true));
  std::vector<std::string> keys;
  for (const auto& entry : dict) keys.push_back(entry.key);
  // A keeps its first place although its value changed type; only the new key C goes to the end.
  EXPECT_EQ(keys, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(*dict.get("A"), Object::name("X"));
  EXPECT_TRUE(dict.remove("B"));
  // The result tells whether the key was there, so removing it a second time gives false.
  EXPECT_FALSE(dict.remove("B"));
  EXPECT_EQ(dict.size(), 2u);
}

TEST(Dictionary, SwapRemoveMovesTheLastKeyIntoTheGap) {
  // Builds a fresh dictionary for each call, so that one removal does not affect the next check.
  auto keys_after = [](std::string_view removed) {
    Dictionary dict{{"Type", Object::name("Page")},
                    {"Parent", Object::integer(1)},
                    {"Contents", Object::integer(2)},
                    {"Resources", Object::integer(3)}};
    dict.swap_remove(removed);
    std::vector<std::string> keys;
    for (const auto& entry : dict) keys.push_back(entry.key);
    return keys;
  };
  // Parent leaves the second place and Resources, the last key, moves into it, so Contents now
  // ends the list. Code that needs the order kept cannot use swap_remove.
  EXPECT_EQ(keys_after("Parent"), (std::vector<std::string>{"Type", "Resources", "Contents"}));
  // The last key has nothing behind it to move: the others stay where they were.
  EXPECT_EQ(keys_after("Resources"), (std::vector<std::string>{"Type", "Parent", "Contents"}));
  EXPECT_EQ(keys_after("Missing").size(), 4u);
}

TEST(ObjectEquality, DictionariesIgnoreKeyOrderStreamsCompareEverything) {
  Dictionary ab{{"A", Object::integer(1)}, {"B", Object::real(0.5f)}};
  Dictionary ba{{"B", Object::real(0.5f)}, {"A", Object::integer(1)}};
  EXPECT_EQ(Object(ab), Object(ba));
  EXPECT_NE(Object(ab), Object(Dictionary{{"A", Object::integer(1)}}));
  // An integer and a real of the same value are different objects.
  EXPECT_NE(Object::integer(1), Object::real(1.0f));

  // The comparisons below change one thing at a time: the order of the keys, the bytes, the third
  // argument of make, the dictionary.
  Stream stream = Stream::make(ab, "data");
  EXPECT_EQ(Object(stream), Object(Stream::make(ba, std::string("data"))));
  // "Data" is as long as "data", so /Length agrees and only the bytes can tell the streams apart.
  EXPECT_NE(Object(stream), Object(Stream::make(ab, "Data")));
  EXPECT_NE(Object(stream), Object(Stream::make(ab, "data", true)));
  EXPECT_NE(Object(stream), Object(Stream::make({}, "data")));
  // Hexadecimal and literal spellings of the same bytes are equal.
  EXPECT_EQ(Object::string("ab"), Object::string("ab", StringFormat::Hexadecimal));
}

TEST(ObjectCopy, IsDeepAndSharesStreamBytes) {
  Array inner = numbers({1, 2});
  Object original(Dictionary{{"Kids", inner}, {"S", Stream::make({}, "bytes")}});
  Object copy = original;
  // Reaches through the copied dictionary into its nested array; a shallow copy would let the
  // original's array grow to three as well.
  copy.as_dictionary()->get("Kids")->as_array()->push_back(Object::integer(3));
  EXPECT_EQ(original.as_dictionary()->get("Kids")->as_array()->size(), 2u);
  EXPECT_EQ(copy.as_dictionary()->get("S")->as_stream()->data, original.as_dictionary()->get("S")->as_stream()->data);
}

TEST(Stream, MakeSetsLength) {
  // The caller's /Length of 99 is wrong on purpose: make overwrites it with the real size, 5, and
  // keeps the other keys.
  Stream stream = Stream::make(Dictionary{{"Length", Object::integer(99)}, {"X", Object()}}, "12345");
  EXPECT_EQ(*stream.dict.get("Length"), Object::integer(5));
  EXPECT_EQ(stream.dict.begin()->key, "Length");  // replaced in place
  EXPECT_FALSE(stream.compressed);
}

TEST(Object, KindNames) {
  const std::pair<Object, std::string_view> cases[] = {
      {Object(), "Null"},
      {Object::boolean(false), "Boolean"},
      {Object::integer(1), "Integer"},
      {Object::real(1), "Real"},
      {Object::name("N"), "Name"},
      {Object::string("s"), "String"},
      {Object(Array{}), "Array"},
      {Object(Dictionary{}), "Dictionary"},
      {Object(Stream::make({}, "")), "Stream"},
      {Object(ObjectId{1, 0}), "Reference"},
  };
  // These names also appear in error messages, as in the "not a Dictionary" text checked in
  // DocumentResolve.
  for (const auto& [object, name] : cases) EXPECT_EQ(object_type_name(object), name);
}

TEST(Object, PdfSyntax) {
  // Reals print without an exponent and without a needless fraction. In names, a space, # and /
  // become # and two hex digits (20, 23, 2F); in literal strings, parentheses and backslashes are
  // escaped and byte 1 becomes octal \001. The literal "\xff\x00" is read as a C string that ends
  // at its zero byte, hence <ff> and not <ff00>.
  const std::pair<Object, std::string_view> cases[] = {
      {Object(), "null"},
      {Object::boolean(true), "true"},
      {Object::integer(-42), "-42"},
      {Object::real(0.1f), "0.1"},
      {Object::real(612.0f), "612"},
      {Object::real(-0.00001f), "-0.00001"},
      {Object::name("A B#/"), "/A#20B#23#2F"},
      {Object::string("a(b)\\\n\x01"), "(a\\(b\\)\\\\\\n\\001)"},
      {Object::string("\xff\x00", StringFormat::Hexadecimal), "<ff>"},
      {Object(ObjectId{12, 3}), "12 3 R"},
      {Object(Array{Object::integer(0), Object::name("N"), Object(Array{})}), "[0 /N []]"},
      {Object(Dictionary{{"Type", Object::name("Page")}, {"Rotate", Object::integer(90)}}),
       "<</Type /Page /Rotate 90>>"},
      {Object(Stream::make({}, "abc")), "<</Length 3>> stream (3 bytes)"},
  };
  for (const auto& [object, syntax] : cases) EXPECT_EQ(to_pdf_syntax(object), syntax);
  EXPECT_EQ(to_string(ObjectId{12, 0}), "(12, 0)");
}

TEST(DocumentResolve, FollowsChainsAndStopsOnCyclesAndMissingObjects) {
  Document document;
  document.set({1, 0}, Object(ObjectId{2, 0}));
  document.set({2, 0}, Object(ObjectId{3, 0}));
  document.set({3, 0}, Object::integer(7));
  auto resolved = document.resolve(Object(ObjectId{1, 0}));
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved->object, Object::integer(7));
  // The id is that of the object reached at the end of the chain 1, 2, 3, not of the reference
  // asked for.
  EXPECT_EQ(resolved->id, (ObjectId{3, 0}));

  Object direct = Object::integer(1);
  resolved = document.resolve(direct);
  ASSERT_TRUE(resolved);
  // A direct object is handed back by address, not copied, so it must outlive the result; having
  // come through no reference, it has no id.
  EXPECT_EQ(resolved->object, &direct);
  EXPECT_FALSE(resolved->id);

  // A loop of three, 4 to 5 to 6 and back to 4, and below it an object that refers to itself. Both
  // must end in an error instead of being followed forever.
  document.set({4, 0}, Object(ObjectId{5, 0}));
  document.set({5, 0}, Object(ObjectId{6, 0}));
  document.set({6, 0}, Object(ObjectId{4, 0}));
  EXPECT_FALSE(document.resolve(Object(ObjectId{4, 0})));
  document.set({7, 0}, Object(ObjectId{7, 0}));
  EXPECT_FALSE(document.resolve(Object(ObjectId{7, 0})));

  auto missing = document.resolve(Object(ObjectId{9, 1}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "object (9, 1) is missing");
  // The object exists but holds the integer 7, so the error names the kind found and the kind
  // wanted.
  auto not_dict = document.dictionary({3, 0});
  ASSERT_FALSE(not_dict);
  EXPECT_EQ(not_dict.error().text(), "object (3, 0) is a Integer, not a Dictionary");
}

TEST(DocumentAdd, TakesTheNextNumber) {
  Document document;
  document.set({10, 2}, Object());
  // The new number is one above the highest in use, 10, and the generation starts at 0 instead of
  // taking over the 2.
  EXPECT_EQ(document.add(Object()), (ObjectId{11, 0}));
  EXPECT_EQ(document.max_number(), 11u);
}

TEST(PageMap, WalksKidsDepthFirstAndSurvivesCycles) {
  Document document;
  // Root 1 -> [page 2, node 3 -> [page 4, node 1 (cycle), page 5], page 6, missing 99]
  document.set({10, 0}, Dictionary{{"Type", Object::name("Catalog")}, {"Pages", Object(ObjectId{1, 0})}});
  document.trailer.set("Root", Object(ObjectId{10, 0}));
  // Stores a bare page under number n; /Type alone has to be enough for the walk to count it.
  auto page = [&](std::uint32_t n) { document.set({n, 0}, Dictionary{{"Type", Object::name("Page")}}); };
  document.set({1, 0}, Dictionary{{"Type", Object::name("Pages")},
                                  {"Kids", Array{Object(ObjectId{2, 0}), Object(ObjectId{3, 0}), Object(ObjectId{6, 0}),
                                                 Object(ObjectId{99, 0})}}});
  // A node without /Type is recognised by its /Kids.
  document.set({3, 0},
               Dictionary{{"Kids", Array{Object(ObjectId{4, 0}), Object(ObjectId{1, 0}), Object(ObjectId{5, 0})}}});
  for (std::uint32_t n : {2u, 4u, 5u, 6u}) page(n);
  // The walk takes page 2, goes down into node 3 for page 4, skips node 1 because it is already
  // being walked, then takes 5 and returns to the root's list for 6 and 99.
  auto pages = page_map(document);
  std::vector<std::uint32_t> order;
  for (const auto& [number, id] : pages) order.push_back(id.number);
  // A kid that names no object keeps its page number, so readers stop at it.
  EXPECT_EQ(order, (std::vector<std::uint32_t>{2, 4, 5, 6, 99}));
  // Page numbers count from 1, so the five entries are pages 1 to 5, and the missing object 99 is
  // page 5.
  EXPECT_EQ(pages.begin()->first, 1u);
}

TEST(PageMap, OfTheFixture) {
  // The fixture adds a content stream before each page, so the pages are objects 4, 6 and 8; the
  // streams between them must not be counted.
  auto pages = page_map(testing::make_document(3));
  EXPECT_EQ(pages.size(), 3u);
}

}  // namespace
}  // namespace folv::pdf
