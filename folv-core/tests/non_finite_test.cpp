/*
 * Checks that find_non_finite returns the path of the first NaN or infinity that would be lost in
 * JSON, or nullopt. Drawing gathers the shapes a path can run through: lists, an optional record,
 * two kinds of variants, a fixed array and a type with its own codec. The Codec, Record and Enum
 * specializations describe these types to the library, and the test then spoils one copy of a
 * finite Drawing per case.
 */
#include "folv/core/non_finite.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "folv/core/bleed.hpp"
#include "folv/core/fixed_array.hpp"
#include "folv/core/geometry.hpp"

namespace folv::core {
namespace {

constexpr double kQuietNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

namespace shape {
struct Box {
  Rect rect;
};
struct Dot {
  double r = 0;
};
struct Empty {};
}  // namespace shape
using InnerShape = std::variant<shape::Empty, shape::Box>;
using Outer = std::variant<shape::Empty, shape::Dot, shape::Box>;

// A temperature written as a bare number by a codec of its own.
struct Celsius {
  double degrees = 0;
};

// The order of the fields in its Record below decides which of two bad numbers is reported.
struct Drawing {
  std::vector<Rect> rects;
  std::optional<BleedConfig> bleed;
  InnerShape inner;
  std::vector<Outer> outer;
  std::array<double, 4> cmyk{};
  std::optional<double> scale;
  Celsius heat;
};

}  // namespace

// Celsius has a codec and no Record, so it has no field names to add: a bad degrees is reported as
// "heat", not "heat.degrees".
template <>
struct Codec<Celsius> {
  static void write(std::string& out, const Celsius& v) { write_text(out, v.degrees); }
  static void debug(std::string& out, const Celsius& v) { write_debug(out, v.degrees); }
  // Passes on the error of the inner read unchanged, so a bad temperature reads like a bad double.
  static ReadResult<Celsius> read(const Json& v, ReadContext c) {
    auto degrees = read_json<double>(v, c);
    if (!degrees) return std::unexpected(degrees.error());
    return Celsius{*degrees};
  }
};

template <>
struct Record<shape::Box> {
  static constexpr std::string_view name = "Box";
  static constexpr auto fields = rec::List{rec::required("rect", &shape::Box::rect)};
};
// With the tag stored inside the object, the variant adds no step to the path: "inner.rect.x".
template <>
struct Enum<InnerShape> {
  static constexpr std::string_view name = "Inner";
  static constexpr EnumShape shape = EnumShape::Internal;
  static constexpr std::string_view tag = "type";
  static constexpr auto variants =
      rec::List{rec::unit<shape::Empty>("Empty", "empty"), rec::fields<shape::Box>("Box", "box")};
};
// Here the variant's name is a key around its data and so part of the path, as in
// "outer[2].Box.rect.w". Dot holds a bare number, so its path ends at "outer[1].Dot".
template <>
struct Enum<Outer> {
  static constexpr std::string_view name = "Outer";
  static constexpr EnumShape shape = EnumShape::External;
  static constexpr auto variants =
      rec::List{rec::unit<shape::Empty>("Empty"), rec::newtype("Dot", &shape::Dot::r), rec::fields<shape::Box>("Box")};
};
template <>
struct Record<Drawing> {
  static constexpr std::string_view name = "Drawing";
  static constexpr auto fields =
      rec::List{rec::required("rects", &Drawing::rects), rec::optional("bleed", &Drawing::bleed),
                rec::required("inner", &Drawing::inner), rec::required("outer", &Drawing::outer),
                rec::required("cmyk", &Drawing::cmyk),   rec::optional("scale", &Drawing::scale),
                rec::required("heat", &Drawing::heat)};
};

namespace {

TEST(NonFinite, NamesThePathOfTheFirstNumberThatWouldNotReadBack) {
  // The cases rely on this layout: two rects, a bleed that is present, a Box in inner, and a Dot
  // and a Box at outer[1] and outer[2].
  const Drawing finite{.rects = {Rect{}, Rect{1, 2, 3, 4}},
                       .bleed = BleedConfig{},
                       .inner = shape::Box{},
                       .outer = {shape::Empty{}, shape::Dot{1}, shape::Box{}}};
  EXPECT_EQ(find_non_finite(finite), std::nullopt);

  struct Case {
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*spoil)(Drawing&);
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {[](Drawing& d) { d.rects[1].h = kQuietNaN; }, "rects[1].h"},
      {[](Drawing& d) { d.bleed->manual.left = -kInf; }, "bleed.manual.left"},
      {[](Drawing& d) { std::get<shape::Box>(d.inner).rect.x = kInf; }, "inner.rect.x"},
      {[](Drawing& d) { d.outer[1] = shape::Dot{kQuietNaN}; }, "outer[1].Dot"},
      {[](Drawing& d) { std::get<shape::Box>(d.outer[2]).rect.w = kQuietNaN; }, "outer[2].Box.rect.w"},
      {[](Drawing& d) { d.cmyk[3] = kQuietNaN; }, "cmyk[3]"},
      {[](Drawing& d) { d.heat.degrees = kInf; }, "heat"},
      // The first in declaration order wins.
      {[](Drawing& d) {
         // Assigned first but declared after rects, which shows that the order of assignment plays
         // no part.
         d.cmyk[0] = kQuietNaN;
         d.rects[0].y = kInf;
       },
       "rects[0].y"},
      // An optional float's null reads back as none; an absent record holds nothing.
      {[](Drawing& d) { d.scale = kQuietNaN; }, std::nullopt},
      {[](Drawing& d) { d.bleed.reset(); }, std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case keeps one case's bad number out of the next.
    Drawing d = finite;
    c.spoil(d);
    EXPECT_EQ(find_non_finite(d), c.path) << c.path.value_or("none");
  }

  // The NaN override passes just as scale does above; once the thickness is infinite too, only the
  // thickness is named.
  CreepConfig creep{.paper_thickness_mm = 0.1, .manual_total_override_mm = kQuietNaN};
  EXPECT_EQ(find_non_finite(creep), std::nullopt);
  creep.paper_thickness_mm = kInf;
  EXPECT_EQ(find_non_finite(creep), "paper_thickness_mm");
}

}  // namespace
}  // namespace folv::core
