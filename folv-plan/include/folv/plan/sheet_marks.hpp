// The laid-out printer's marks of one sheet side: drawing primitives grouped into the
// optional-content layers they are drawn into. Points, sheet coordinates.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "folv/core/fixed_array.hpp"
#include "folv/core/geometry.hpp"
#include "folv/core/marks.hpp"
#include "folv/core/record.hpp"

namespace folv::plan {

// Describes the marks of a sheet side as plain data and tells the codec how to read its structure.
// The data nests three deep: SheetMarks holds layers, a layer holds a kind and its items, and an
// item is one of four shapes. The second half mirrors each of these types with a table of names,
// so a change to a struct, the enum or the variant has to be made in both places.
enum class MarkLayerKind { CutLines, CutCorners, Fold, Registration, ColorBars, Slug, Manual };

namespace mark_item {
struct Line {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  double weight_pt = 0;
  core::MarkColor color;
  std::optional<std::array<double, 2>> dash;  // dash and gap length; none for a solid line
};
struct Circle {
  double cx = 0;
  double cy = 0;
  double r = 0;
  double weight_pt = 0;
  core::MarkColor color;
};
// Takes its ink shares directly, where the other shapes take a core::MarkColor: {0, 0, 0, 1} is
// full black with no other ink, and the default of four zeros is no ink.
struct Patch {
  core::Rect rect;
  std::array<double, 4> cmyk{};  // each 0 to 1
};
struct Text {
  double x = 0;
  double y = 0;
  std::string text;
  double font_size_pt = 0;
  core::MarkColor color;
  double rotation_deg = 0;
};
}  // namespace mark_item

using MarkItem = std::variant<mark_item::Line, mark_item::Circle, mark_item::Patch, mark_item::Text>;

// The type does not tie the kind to the shapes, so one layer can mix lines and text. A layer whose
// kind is never set counts as CutLines.
struct MarkLayer {
  MarkLayerKind kind = MarkLayerKind::CutLines;
  std::vector<MarkItem> items;
};

// With no layers, the side has no marks.
struct SheetMarks {
  std::vector<MarkLayer> layers;  // in drawing order
};

}  // namespace folv::plan

namespace folv::core {

template <>
struct Enum<plan::MarkLayerKind> {
  using K = plan::MarkLayerKind;
  static constexpr std::string_view name = "MarkLayerKind";
  // The array takes its length from the entries, so an enumerator left out here still compiles.
  static constexpr std::array variants = {
      rec::value("CutLines", K::CutLines),   rec::value("CutCorners", K::CutCorners),
      rec::value("Fold", K::Fold),           rec::value("Registration", K::Registration),
      rec::value("ColorBars", K::ColorBars), rec::value("Slug", K::Slug),
      rec::value("Manual", K::Manual)};
};

template <>
struct Record<plan::mark_item::Line> {
  using L = plan::mark_item::Line;
  static constexpr std::string_view name = "Line";
  // Each entry pairs a name with a pointer to the member, so a new member of the struct is not
  // covered until it is listed. Only dash is optional, matching its std::optional type.
  static constexpr auto fields = rec::List{rec::required("x0", &L::x0),
                                           rec::required("y0", &L::y0),
                                           rec::required("x1", &L::x1),
                                           rec::required("y1", &L::y1),
                                           rec::required("weight_pt", &L::weight_pt),
                                           rec::required("color", &L::color),
                                           rec::optional("dash", &L::dash)};
};
template <>
struct Record<plan::mark_item::Circle> {
  using C = plan::mark_item::Circle;
  static constexpr std::string_view name = "Circle";
  static constexpr auto fields =
      rec::List{rec::required("cx", &C::cx), rec::required("cy", &C::cy), rec::required("r", &C::r),
                rec::required("weight_pt", &C::weight_pt), rec::required("color", &C::color)};
};
template <>
struct Record<plan::mark_item::Patch> {
  static constexpr std::string_view name = "Patch";
  static constexpr auto fields = rec::List{rec::required("rect", &plan::mark_item::Patch::rect),
                                           rec::required("cmyk", &plan::mark_item::Patch::cmyk)};
};
template <>
struct Record<plan::mark_item::Text> {
  using T = plan::mark_item::Text;
  static constexpr std::string_view name = "Text";
  static constexpr auto fields =
      rec::List{rec::required("x", &T::x),         rec::required("y", &T::y),
                rec::required("text", &T::text),   rec::required("font_size_pt", &T::font_size_pt),
                rec::required("color", &T::color), rec::required("rotation_deg", &T::rotation_deg)};
};
template <>
struct Enum<plan::MarkItem> {
  static constexpr std::string_view name = "MarkItem";
  static constexpr EnumShape shape = EnumShape::External;
  // The cases stand in the same order as the alternatives of MarkItem, and a shape added there
  // needs its entry here.
  static constexpr auto variants =
      rec::List{rec::fields<plan::mark_item::Line>("Line"), rec::fields<plan::mark_item::Circle>("Circle"),
                rec::fields<plan::mark_item::Patch>("Patch"), rec::fields<plan::mark_item::Text>("Text")};
};

template <>
struct Record<plan::MarkLayer> {
  static constexpr std::string_view name = "MarkLayer";
  static constexpr auto fields =
      rec::List{rec::required("kind", &plan::MarkLayer::kind), rec::required("items", &plan::MarkLayer::items)};
};

template <>
struct Record<plan::SheetMarks> {
  static constexpr std::string_view name = "SheetMarks";
  static constexpr auto fields = rec::List{rec::required("layers", &plan::SheetMarks::layers)};
};
// Stays below the specialisations, since C++ requires each to be declared before a use that would
// instantiate it. Only the outermost type is named; layers and items are reached through its
// fields.
FOLV_CODEC_EXTERN(plan::SheetMarks);

}  // namespace folv::core
