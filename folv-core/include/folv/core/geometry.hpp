// The press sheet of a job and the small geometric records the job model is built from.
// Lengths are points (1/72 inch); sheet positions have their origin at the sheet's
// lower-left corner, x to the right, y upwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "folv/core/id.hpp"
#include "folv/core/record.hpp"

namespace folv::core {

enum class SheetLibrary { IsoA, IsoBC, Sra, Us, Envelope, Custom };

// How the sheet lies on the press.
enum class Orientation {
  Auto,       // plan both ways and keep the better plan
  Portrait,   // longer side vertical
  Landscape,  // longer side horizontal
};

// Distances from the four edges of a sheet.
struct SheetMargins {
  double top = 0;
  double right = 0;
  double bottom = 0;
  double left = 0;
};

// How far a page's artwork runs past each trim edge. Same JSON form as SheetMargins.
struct Bleed {
  double top = 0;
  double right = 0;
  double bottom = 0;
  double left = 0;
};

// Gaps between adjacent columns (h) and rows (v) of cells.
struct Gutter {
  double h = 0;
  double v = 0;
};

struct Size {
  double w = 0;
  double h = 0;
};

// An axis-parallel rectangle: lower-left corner and size.
struct Rect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};

// A turn by whole quarter turns, counter-clockwise, in degrees: 0, 90, 180, 270, or the
// same turns written otherwise (-90, 450). Its JSON form is the number of degrees, kept as
// written; a number that is no multiple of 90 is refused.
struct QuarterTurn {
  double degrees = 0;
  // The turn as 0 to 3 quarter turns counter-clockwise.
  std::uint32_t quarters() const;
};

struct SheetDef {
  Ulid id;
  SheetLibrary library = SheetLibrary::Custom;
  std::string name;
  double width_pt = 0;
  double height_pt = 0;
  // The border the printer cannot print on; the usable area lies inside the larger of
  // this and the job's own margin on each edge.
  SheetMargins printable_margins_pt;
  std::optional<std::string> notes;
};

template <>
struct Enum<SheetLibrary> {
  static constexpr std::string_view name = "SheetLibrary";
  static constexpr std::array variants = {
      rec::value("IsoA", SheetLibrary::IsoA),         rec::value("IsoBC", SheetLibrary::IsoBC),
      rec::value("Sra", SheetLibrary::Sra),           rec::value("Us", SheetLibrary::Us),
      rec::value("Envelope", SheetLibrary::Envelope), rec::value("Custom", SheetLibrary::Custom)};
};

template <>
struct Enum<Orientation> {
  static constexpr std::string_view name = "Orientation";
  static constexpr std::array variants = {rec::value("Auto", Orientation::Auto),
                                          rec::value("Portrait", Orientation::Portrait),
                                          rec::value("Landscape", Orientation::Landscape)};
};

template <>
struct Record<SheetMargins> {
  static constexpr std::string_view name = "SheetMargins";
  static constexpr auto fields =
      rec::List{rec::required("top", &SheetMargins::top), rec::required("right", &SheetMargins::right),
                rec::required("bottom", &SheetMargins::bottom), rec::required("left", &SheetMargins::left)};
};

template <>
struct Record<Bleed> {
  static constexpr std::string_view name = "Bleed";
  static constexpr auto fields =
      rec::List{rec::required("top", &Bleed::top), rec::required("right", &Bleed::right),
                rec::required("bottom", &Bleed::bottom), rec::required("left", &Bleed::left)};
};

template <>
struct Record<Gutter> {
  static constexpr std::string_view name = "Gutter";
  static constexpr auto fields = rec::List{rec::required("h", &Gutter::h), rec::required("v", &Gutter::v)};
};

template <>
struct Record<Size> {
  static constexpr std::string_view name = "Size";
  static constexpr auto fields = rec::List{rec::required("w", &Size::w), rec::required("h", &Size::h)};
};

template <>
struct Record<Rect> {
  static constexpr std::string_view name = "Rect";
  static constexpr auto fields = rec::List{rec::required("x", &Rect::x), rec::required("y", &Rect::y),
                                           rec::required("w", &Rect::w), rec::required("h", &Rect::h)};
};

namespace detail {
ReadResult<QuarterTurn> read_quarter_turn(const Json& v);
}  // namespace detail

template <>
struct Codec<QuarterTurn> {
  static void write(std::string& out, QuarterTurn t) { detail::write_float(out, t.degrees); }
  static void debug(std::string& out, QuarterTurn t) { detail::debug_float(out, t.degrees); }
  static ReadResult<QuarterTurn> read(const Json& v, ReadContext) { return detail::read_quarter_turn(v); }
};

template <>
struct Record<SheetDef> {
  static constexpr std::string_view name = "SheetDef";
  static constexpr auto fields = rec::List{
      rec::required("id", &SheetDef::id),
      rec::required("library", &SheetDef::library),
      rec::required("name", &SheetDef::name),
      rec::required("width_pt", &SheetDef::width_pt),
      rec::required("height_pt", &SheetDef::height_pt),
      rec::required("printable_margins_pt", &SheetDef::printable_margins_pt),
      rec::optional("notes", &SheetDef::notes),
  };
};
FOLV_CODEC_EXTERN(SheetDef);

}  // namespace folv::core
