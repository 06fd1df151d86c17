/*
 * Pins down how types described by Record and Enum specialisations are read from a JSON tree and
 * written as text, as a tree and in debug form. The sample types come first, then their
 * descriptions, then the tests, because a specialisation must be declared before anything
 * instantiates it. Case tables run through check and read_record_text, which parse the input, read
 * it as T and give either the record's JSON or its error text. One string comparison therefore
 * covers accepted input, filled-in defaults and the exact wording of failures.
 */
#include "folv/core/record.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace folv::core {
namespace {

// Small records and enumerations of every shape the engine knows.
enum class Edge { Long, Short, Head };

struct Inner {
  double w = 0;
  double h = 0;
  friend bool operator==(const Inner&, const Inner&) = default;
};

// Mixes required, optional and defaulted fields, so that leaving out a key or an array element can
// be tested for each kind.
struct Sample {
  std::string name;
  // Takes 0 to 4294967295; an integer outside that range is an error and is not wrapped.
  std::optional<std::uint32_t> count;
  // This initialiser, like the one of edge, is the value a record keeps when the input leaves the
  // field out.
  bool flag = true;
  Edge edge = Edge::Short;
  std::optional<Inner> inner;
};

// With a single field, the length error has to say "1 element" and not "1 elements".
struct One {
  std::uint8_t level = 0;
};

namespace color {
// Carries no data, so as a Color it is written as the bare string "Registration".
struct Registration {};
// Its one field is the whole content of the variant: the id follows the name directly, as in
// {"Spot":"01ARZ3NDEKTSV4RRFFQ69G5FAV"}, with no inner "id" key.
struct Spot {
  Ulid id;
};
// A variant with named fields. Its content must be an object, although a plain record such as
// Inner may also come as an array.
struct Tint {
  double pct = 0;
  std::uint8_t ink = 0;
};
}  // namespace color
using Color = std::variant<color::Registration, color::Spot, color::Tint>;

namespace kind {
struct NUp {
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
};
struct Booklet {};
struct Sized {
  Inner size;
};
}  // namespace kind
using Kind = std::variant<kind::NUp, kind::Booklet, kind::Sized>;

// Puts the two enumeration shapes side by side: kind carries its tag inside the object, while each
// color is wrapped by its name.
struct Holder {
  Kind kind;
  std::vector<Color> colors;
};

// An element of 1 MiB, to see what a list reserves for the length it claims.
struct Big {
  std::uint8_t level = 0;
  // Makes each element at least 1 MiB in memory while its JSON stays tiny.
  std::array<char, std::size_t{1} << 20> pad{};
};

}  // namespace

// The unnamed namespace is closed before this point because an explicit specialisation must stand
// in a namespace that encloses its template, and it is opened again for the tests.
template <>
struct Enum<Edge> {
  static constexpr std::string_view name = "Edge";
  static constexpr std::array variants = {rec::value("Long", Edge::Long), rec::value("Short", Edge::Short),
                                          rec::value("Head", Edge::Head)};
};
template <>
struct Record<Inner> {
  static constexpr std::string_view name = "Inner";
  static constexpr auto fields = rec::List{rec::required("w", &Inner::w), rec::required("h", &Inner::h)};
};
// The order of this list is both the order of keys when written and the position of each element
// in the array form: name, count, flag, edge, inner.
template <>
struct Record<Sample> {
  static constexpr std::string_view name = "Sample";
  // count is optional without a default: an object may omit it, but an array must hold an element
  // for it, null if need be. inner is optional_defaulted, so an array may also end before it.
  static constexpr auto fields = rec::List{rec::required("name", &Sample::name), rec::optional("count", &Sample::count),
                                           rec::defaulted("flag", &Sample::flag), rec::defaulted("edge", &Sample::edge),
                                           rec::optional_defaulted("inner", &Sample::inner)};
};
template <>
struct Record<One> {
  static constexpr std::string_view name = "One";
  static constexpr auto fields = rec::List{rec::required("level", &One::level)};
};
template <>
struct Record<color::Tint> {
  static constexpr std::string_view name = "Tint";
  static constexpr auto fields =
      rec::List{rec::required("pct", &color::Tint::pct), rec::defaulted("ink", &color::Tint::ink)};
};
// No Record describes Spot, since newtype points straight at its id; Tint goes through fields and
// so needs the Record above.
template <>
struct Enum<Color> {
  static constexpr std::string_view name = "Color";
  // External shape puts the variant name outside the content: a string for a unit, otherwise an
  // object with that name as its single key.
  static constexpr EnumShape shape = EnumShape::External;
  static constexpr auto variants = rec::List{rec::unit<color::Registration>("Registration"),
                                             rec::newtype("Spot", &color::Spot::id), rec::fields<color::Tint>("Tint")};
};
template <>
struct Record<kind::NUp> {
  static constexpr std::string_view name = "NUp";
  static constexpr auto fields =
      rec::List{rec::required("cols", &kind::NUp::cols), rec::required("rows", &kind::NUp::rows)};
};
template <>
struct Record<kind::Sized> {
  static constexpr std::string_view name = "Sized";
  static constexpr auto fields = rec::List{rec::required("size", &kind::Sized::size)};
};
// Each variant has two names. The first, such as NUp, appears in debug text and in length errors
// as Kind::NUp; the second, n_up, is the tag in JSON and in the list of expected names.
template <>
struct Enum<Kind> {
  static constexpr std::string_view name = "Kind";
  // Internal shape puts the tag among the variant's own fields, so a bare string is refused even
  // for booklet, which has no fields.
  static constexpr EnumShape shape = EnumShape::Internal;
  // Written first in the object, but accepted at any position when read.
  static constexpr std::string_view tag = "type";
  static constexpr auto variants =
      rec::List{rec::fields<kind::NUp>("NUp", "n_up"), rec::unit<kind::Booklet>("Booklet", "booklet"),
                rec::fields<kind::Sized>("Sized", "sized")};
};
template <>
struct Record<Big> {
  static constexpr std::string_view name = "Big";
  static constexpr auto fields = rec::List{rec::required("level", &Big::level)};
  // pad is listed here and not in fields, as it matters for its size alone.
  static constexpr auto left_out = rec::List{&Big::pad};
};
template <>
struct Record<Holder> {
  static constexpr std::string_view name = "Holder";
  static constexpr auto fields =
      rec::List{rec::required("kind", &Holder::kind), rec::defaulted("colors", &Holder::colors)};
};

namespace {

// Gives the error's bare text, without a position, since the reader works on a tree that is
// already parsed. The input must be valid JSON: unlike a read failure, a parse failure is not
// turned into a result text here.
template <class T>
std::string read_record_text(std::string_view json) {
  auto r = read_json<T>(parse_json(json).value());
  return r ? to_json_text(*r) : "error: " + r.error().text;
}

struct Case {
  std::string_view input;
  std::string_view result;  // the record's text after reading, or "error: …"
};

template <class T>
void check(const std::vector<Case>& cases) {
  // The input is added to the failure message because the table rows have no names of their own.
  for (const auto& c : cases) EXPECT_EQ(read_record_text<T>(c.input), c.result) << c.input;
}

// The tree hands its keys over in sorted order, not in the order of the text. With name, flag and
// count all wrong, count sorts first, so its -1 is the error reported.
TEST(Record, ObjectForm) {
  check<Sample>({
      {R"({"name":"a"})", R"({"name":"a","count":null,"flag":true,"edge":"Short","inner":null})"},
      {R"({"name":"a","count":3,"flag":false,"edge":"Head","inner":{"w":1,"h":2.5},"zz":[{}]})",
       R"({"name":"a","count":3,"flag":false,"edge":"Head","inner":{"w":1.0,"h":2.5}})"},
      // Unknown keys are passed over whatever they hold; null is none for an optional field.
      {R"({"unknown":{"deep":[1]},"name":"a","count":null})",
       R"({"name":"a","count":null,"flag":true,"edge":"Short","inner":null})"},
      // Null never stands in for a default.
      {R"({"name":"a","flag":null})", "error: invalid type: null, expected a boolean"},
      {R"({"name":"a","edge":null})", "error: invalid type: null, expected string or map"},
      // The first failing key in byte order wins; a missing field only after every value read.
      {R"({"name":1,"flag":2,"count":-1})", "error: invalid value: integer `-1`, expected u32"},
      {R"({"flag":2})", "error: invalid type: integer `2`, expected a boolean"},
      {R"({"flag":true})", "error: missing field `name`"},
      {R"({"name":"a","inner":{"h":"x"}})", "error: invalid type: string \"x\", expected f64"},
      {R"({"name":"a","inner":{"h":1}})", "error: missing field `w`"},
      {"5", "error: invalid type: integer `5`, expected struct Sample"},
      {"\"s\"", "error: invalid type: string \"s\", expected struct Sample"},
  });
}

// Elements are matched by position. The array may stop early only where the remaining fields have
// defaults: ["a",null] is complete, ["a"] is not. A sixth element is an error, whereas an unknown
// key in an object is ignored.
TEST(Record, ArrayForm) {
  check<Sample>({
      {R"(["a",null])", R"({"name":"a","count":null,"flag":true,"edge":"Short","inner":null})"},
      {R"(["a",7,false,"Long",[1,2]])",
       R"({"name":"a","count":7,"flag":false,"edge":"Long","inner":{"w":1.0,"h":2.0}})"},
      // An optional field without a default still needs its element.
      {R"(["a"])", "error: invalid length 1, expected struct Sample with 5 elements"},
      {R"([])", "error: invalid length 0, expected struct Sample with 5 elements"},
      {R"(["a",1,true,"Long",null,0])", "error: invalid length 6, expected fewer elements in array"},
      {R"(["a",1,true,"Long",[1]])", "error: invalid length 1, expected struct Inner with 2 elements"},
  });
  // 256 is one above the u8 range, so it is reported as an invalid value and not as an invalid
  // type.
  check<One>({{"[]", "error: invalid length 0, expected struct One with 1 element"},
              {"[256]", "error: invalid value: integer `256`, expected u8"}});
}

// The list is built with parentheses, which select count and value; braces would make an array of
// two elements, the number and null.
TEST(Record, AListReservesAtMostOneMebibyteForTheLengthItClaims) {
  // A million elements of 1 MiB would be a terabyte reserved before the first is read.
  const Json nulls(std::size_t{1'000'000}, nullptr);
  // Reading stops at the first element, as null is no Big, so what is tested is the reservation
  // made before that element.
  const auto read = read_json<std::vector<Big>>(nulls);
  // Ends the test on an unexpected success, because the next line asks the result for its error.
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text, "invalid type: null, expected struct Big");
  // Elements of one list may mix the object and the array form, and are all written back as
  // objects.
  EXPECT_EQ(read_record_text<std::vector<One>>(R"([{"level":1},[2],{"level":3}])"),
            R"([{"level":1},{"level":2},{"level":3}])");
}

// A double accepts an integer and writes it with a fraction, 3 becoming 3.0. The reverse fails:
// 3.0 is refused for an integer field although its value is whole.
TEST(Record, ScalarFields) {
  check<Inner>({
      {R"({"w":3,"h":-2})", R"({"w":3.0,"h":-2.0})"},
      {R"({"w":null,"h":1})", "error: invalid type: null, expected f64"},
      {R"({"w":true,"h":1})", "error: invalid type: boolean `true`, expected f64"},
      {R"({"w":[],"h":1})", "error: invalid type: sequence, expected f64"},
      {R"({"w":{},"h":1})", "error: invalid type: map, expected f64"},
  });
  check<Sample>({
      {R"({"name":"a","count":3.0})", "error: invalid type: floating point `3.0`, expected u32"},
      {R"({"name":"a","count":1e20})", "error: invalid type: floating point `1e+20`, expected u32"},
      {R"({"name":"a","count":4294967296})", "error: invalid value: integer `4294967296`, expected u32"},
      {R"({"name":"a","count":4294967295})",
       R"({"name":"a","count":4294967295,"flag":true,"edge":"Short","inner":null})"},
      {R"({"name":"a","count":"a\nb\"c\u0007"})", "error: invalid type: string \"a\\nb\\\"c\\u{7}\", expected u32"},
  });
}

// JSON has no NaN or infinity, so both are written as null. A double field refuses null, hence
// such a record cannot be read back from its own output.
TEST(Record, NonFiniteFloatsAreWrittenAsNullAndRefusedOnReadBack) {
  Inner inner{std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()};
  EXPECT_EQ(to_json_text(inner), R"({"w":null,"h":null})");
  // The value tree follows the same rule as the text.
  EXPECT_TRUE(to_json_value(inner)["w"].is_null());
  EXPECT_EQ(read_record_text<Inner>(to_json_text(inner)), "error: invalid type: null, expected f64");
  // The ends of the plain notation in JSON: 0.00001 is still spelled out, while 1e16 already takes
  // an exponent, with a plus sign.
  Sample sample{.name = "n", .inner = Inner{0.00001, 1e16}};
  EXPECT_EQ(to_json_text(sample),
            R"({"name":"n","count":null,"flag":true,"edge":"Short","inner":{"w":0.00001,"h":1e+16}})");
}

// A value is accepted as a string or as an object with that name as its single key and null as
// content. Empty objects and objects with two keys are refused, names match by case, and writing
// gives the string form.
TEST(Record, PlainEnumerations) {
  auto edge = [](std::string_view json) {
    auto r = read_json<Edge>(parse_json(json).value());
    // Needs no "error: " prefix, since a successful read gives a name in JSON quotes and so cannot
    // be taken for an error text.
    return r ? to_json_text(*r) : r.error().text;
  };
  EXPECT_EQ(edge(R"("Head")"), R"("Head")");
  EXPECT_EQ(edge(R"({"Long":null})"), R"("Long")");
  EXPECT_EQ(edge(R"("long")"), "unknown variant `long`, expected one of `Long`, `Short`, `Head`");
  EXPECT_EQ(edge(R"({"Long":1})"), "invalid type: integer `1`, expected unit");
  EXPECT_EQ(edge(R"({"Long":{}})"), "invalid type: map, expected unit");
  EXPECT_EQ(edge(R"({})"), "invalid value: map, expected map with a single key");
  EXPECT_EQ(edge(R"({"Long":null,"Head":null})"), "invalid value: map, expected map with a single key");
  EXPECT_EQ(edge("3"), "invalid type: integer `3`, expected string or map");
  EXPECT_EQ(edge("null"), "invalid type: null, expected string or map");
  EXPECT_EQ(debug_text(Edge::Head), "Head");
}

// One name stands alone and two are joined by "or"; from three names on the text says "one of", as
// the Edge errors show.
TEST(Record, VariantNameListsByCount) {
  EXPECT_EQ(read_error::unknown_variant("x", {"A"}).text, "unknown variant `x`, expected `A`");
  EXPECT_EQ(read_error::unknown_variant("x", {"A", "B"}).text, "unknown variant `x`, expected `A` or `B`");
}

// The content must suit the variant: a bare "Spot" lacks its id, and Tint refuses an array. The
// bad ids fail for different reasons: 25 characters is too short, U is not in the ULID alphabet,
// and a leading 8 overflows, since 26 characters of 5 bits make 130 and the first may carry only 3
// of the 128 bits, at most 7.
TEST(Record, ExternallyTaggedEnumerations) {
  const std::string id = "01ARZ3NDEKTSV4RRFFQ69G5FAV";
  check<Holder>({
      {R"({"kind":"booklet"})", "error: invalid type: string \"booklet\", expected internally tagged enum Kind"},
      {R"({"kind":{"type":"booklet"},"colors":["Registration",{"Registration":null},{"Spot":"01arz3ndektsv4rrffq69g5fav"},{"Tint":{"pct":5}}]})",
       R"({"kind":{"type":"booklet"},"colors":["Registration","Registration",{"Spot":"01ARZ3NDEKTSV4RRFFQ69G5FAV"},{"Tint":{"pct":5.0,"ink":0}}]})"},
      {R"({"kind":{"type":"booklet"},"colors":["Spot"]})",
       "error: invalid type: unit variant, expected newtype variant"},
      {R"({"kind":{"type":"booklet"},"colors":["Tint"]})",
       "error: invalid type: unit variant, expected struct variant"},
      {R"({"kind":{"type":"booklet"},"colors":[{"Tint":[5]}]})",
       "error: invalid type: sequence, expected struct variant"},
      {R"({"kind":{"type":"booklet"},"colors":[{"Tint":{"x":1}}]})", "error: missing field `pct`"},
      {R"({"kind":{"type":"booklet"},"colors":[{"Spot":"01ARZ3NDEKTSV4RRFFQ69G5FA"}]})", "error: invalid length"},
      {R"({"kind":{"type":"booklet"},"colors":[{"Spot":"01ARZ3NDEKTSV4RRFFQ69G5FAU"}]})", "error: invalid character"},
      {R"({"kind":{"type":"booklet"},"colors":[{"Spot":"81ARZ3NDEKTSV4RRFFQ69G5FAV"}]})", "error: invalid character"},
      {R"({"kind":{"type":"booklet"},"colors":[{"Spot":7}]})", "error: invalid type: integer `7`, expected a string"},
      {R"({"kind":{"type":"booklet"},"colors":[{"Ink":1}]})",
       "error: unknown variant `Ink`, expected one of `Registration`, `Spot`, `Tint`"},
      {R"({"kind":{"type":"booklet"},"colors":{}})", "error: invalid type: map, expected a sequence"},
  });
  // The result of parse is dereferenced unchecked, which holds because id is a well-formed ULID.
  Color spot = color::Spot{*Ulid::parse(id)};
  EXPECT_EQ(debug_text(spot), "Spot(" + id + ")");
  Color tint = color::Tint{12.5, 3};
  EXPECT_EQ(debug_text(tint), "Tint { pct: 12.5, ink: 3 }");
}

// In the array form the tag is the first element and is not counted: ["n_up",3] has length 1 and
// ["n_up",3,2,1] length 3, against 2 fields. A unit variant accepts unknown keys in an object but
// no further elements in an array.
TEST(Record, InternallyTaggedEnumerations) {
  check<Holder>({
      {R"({"kind":{"rows":2,"type":"n_up","cols":3,"extra":0}})",
       R"({"kind":{"type":"n_up","cols":3,"rows":2},"colors":[]})"},
      {R"({"kind":["n_up",3,2]})", R"({"kind":{"type":"n_up","cols":3,"rows":2},"colors":[]})"},
      {R"({"kind":["booklet"]})", R"({"kind":{"type":"booklet"},"colors":[]})"},
      {R"({"kind":{"type":"sized","size":[1,2]}})",
       R"({"kind":{"type":"sized","size":{"w":1.0,"h":2.0}},"colors":[]})"},
      // The tag is checked before any field.
      {R"({"kind":{"cols":"x","type":"nup"}})",
       "error: unknown variant `nup`, expected one of `n_up`, `booklet`, `sized`"},
      {R"({"kind":{"cols":"x","type":1}})", "error: invalid type: integer `1`, expected variant identifier"},
      {R"({"kind":{"cols":1}})", "error: missing field `type`"},
      {R"({"kind":[]})", "error: missing field `type`"},
      {R"({"kind":[1]})", "error: invalid type: integer `1`, expected variant identifier"},
      {R"({"kind":{"type":"n_up","cols":1}})", "error: missing field `rows`"},
      {R"({"kind":["n_up",3]})", "error: invalid length 1, expected struct variant Kind::NUp with 2 elements"},
      {R"({"kind":["n_up",3,2,1]})", "error: invalid length 3, expected 2 elements in sequence"},
      {R"({"kind":["booklet",1]})", "error: invalid length 1, expected 0 elements in sequence"},
      // Records inside a variant's fields are read from buffered content.
      {R"({"kind":{"type":"sized","size":[1,2,3]}})", "error: invalid length 3, expected 2 elements in sequence"},
      {R"({"kind":{"type":"sized","size":[1]}})", "error: invalid length 1, expected struct Inner with 2 elements"},
      // Buffered content reads an empty map as a unit; plain values do not.
      {R"({"kind":{"type":"sized","size":{"w":1,"h":2,"edge":{"Long":{}}}}})",
       R"({"kind":{"type":"sized","size":{"w":1.0,"h":2.0}},"colors":[]})"},
      {R"({"kind":5})", "error: invalid type: integer `5`, expected internally tagged enum Kind"},
  });
  // Debug text uses the type's name, NUp, where JSON has n_up.
  Kind nup = kind::NUp{2, 1};
  EXPECT_EQ(debug_text(nup), "NUp { cols: 2, rows: 1 }");
  EXPECT_EQ(debug_text(Kind{kind::Booklet{}}), "Booklet");
}

// Writing a tree directly must agree with writing text and parsing it.
TEST(Record, ValueTreeIsTheTreeOfTheText) {
  // The values are chosen for what could get lost: a whole number held in a double, a negative
  // zero and a small unsigned integer.
  Holder holder{kind::Sized{{1.5, 0}}, {color::Registration{}, color::Tint{-0.0, 1}}};
  Json tree = to_json_value(holder);
  EXPECT_EQ(tree, parse_json(to_json_text(holder)).value());
  // Equality of trees does not settle this, because Json compares numbers by value and 0 equals
  // 0.0. The stored number type is therefore checked by itself, here and for ink.
  EXPECT_TRUE(tree["kind"]["size"]["h"].is_number_float());
  EXPECT_TRUE(tree["colors"][1]["Tint"]["ink"].is_number_unsigned());
  // Compared as text because Holder has no equality operator; text also keeps the sign of -0.0,
  // which a numeric comparison would miss.
  EXPECT_EQ(to_json_text(read_json<Holder>(tree).value()), to_json_text(holder));
}

// Optional values show as Some(...), strings are quoted and escaped, and enumerators appear as
// bare names.
TEST(Record, DebugForms) {
  Sample s{.name = "a\tb", .count = 3, .inner = Inner{1, 0.5}};
  EXPECT_EQ(
      debug_text(s),
      "Sample { name: \"a\\tb\", count: Some(3), flag: true, edge: Short, inner: Some(Inner { w: 1.0, h: 0.5 }) }");
  // Debug text writes 1e16 without the plus sign that JSON output uses.
  EXPECT_EQ(debug_text(std::vector<double>{1e16, 2}), "[1e16, 2.0]");
  // A 32-bit float is written with the digits of the 32-bit value.
  EXPECT_EQ(to_json_text(std::vector<float>{8.1f, 1e20f}), "[8.1,1e+20]");
}

}  // namespace
}  // namespace folv::core
