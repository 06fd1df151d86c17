// The printer's marks of one master: cut marks, registration targets, colour bars, fold
// marks and the slug line. Positions and lengths are points in sheet coordinates. The
// mark layout of the sheet output reads these records; they hold values it may later
// refuse (a spot colour, a registration count other than 4 or 8) unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "folv/core/id.hpp"
#include "folv/core/record.hpp"

namespace folv::core {

// ---- Shared by every mark group --------------------------------------------------------

// The shape of corner marks.
enum class MarkLineStyle {
  LCorner,    // an L outside the corner, offset beyond the bleed edge
  CrossPlus,  // a cross on the corner itself
  Dashed,     // as LCorner, dashed
  Solid,      // as LCorner, solid
};

namespace mark_color {
struct Registration {};  // every process ink at 100 %
struct CmykBlack {};     // black alone
struct Spot {            // a spot colour; stored, never drawn
  Ulid id;
};
}  // namespace mark_color

using MarkColor = std::variant<mark_color::Registration, mark_color::CmykBlack, mark_color::Spot>;

struct MarkStyle {
  double length_pt = 0;
  double weight_pt = 0;
  double offset_pt = 0;  // gap between the edge the mark belongs to and the mark
  MarkColor color;
  MarkLineStyle style = MarkLineStyle::LCorner;
};

// The group's name when its colour is a spot colour, which no mark can be drawn in; the
// mark layout turns the first name into its refusal.
std::optional<std::string> reject_spot_color(const MarkColor& color, std::string_view group);

// ---- Cut marks -------------------------------------------------------------------------

// How the cut marks between neighbouring cells are drawn; kept, not yet acted on.
enum class InnerCellMode { Auto, SharedSingle, TwoParallel };

// Which two lines a manual mark has.
enum class ManualMarkOrientation {
  Horizontal,
  Vertical,
  CornerTopLeft,
  CornerTopRight,
  CornerBottomLeft,
  CornerBottomRight,
};

// A mark placed by hand: two solid lines, each starting `offset_pt` from the reference
// point and running `length_pt` further away from it.
struct ManualMark {
  std::string id;  // the front end's name for the mark
  double x_pt = 0;
  double y_pt = 0;
  ManualMarkOrientation orientation = ManualMarkOrientation::Horizontal;
  double length_pt = 0;
  double offset_pt = 0;
  double weight_pt = 0;
  MarkColor color;
};

struct CutMarkConfig {
  std::optional<MarkStyle> corner_marks;
  std::optional<MarkStyle> full_sheet_lines;
  InnerCellMode inner_cell_mode = InnerCellMode::Auto;
  std::vector<ManualMark> manual_marks;
};

// ---- Fold marks ------------------------------------------------------------------------

struct FoldMarkConfig {
  MarkStyle style;
  // Fold lines besides the one at the middle of the sheet's width.
  std::vector<double> additional_positions_pt;
};

// ---- Registration, colour bars, slug ---------------------------------------------------

enum class SheetEdge { Top, Right, Bottom, Left };

struct RegistrationConfig {
  double size_pt = 0;  // diameter of each target's circle
  std::uint8_t count = 0;
  MarkColor color;
};

// The patch set of a colour bar. Written under one name, read under several.
enum class ColorBarPreset { DefaultCmyk, SolidSwatches, GrayCalibration };

struct ColorBarConfig {
  ColorBarPreset preset_id = ColorBarPreset::DefaultCmyk;
  SheetEdge edge = SheetEdge::Top;
  double offset_pt = 0;
  bool both_sides = false;  // also drawn on a back side laid out with the front master
};

namespace slug_field {
struct JobName {};
struct DateTime {
  std::string format;  // strftime-style
};
struct SheetNofN {};
struct Operator {};
struct Custom {
  std::string text;
};
struct InkCoverage {};
struct FileName {};
struct PageNumbers {};
struct ImpositionType {};
struct InlineColorBar {
  std::string text;
};
}  // namespace slug_field

using SlugField = std::variant<slug_field::JobName, slug_field::DateTime, slug_field::SheetNofN, slug_field::Operator,
                               slug_field::Custom, slug_field::InkCoverage, slug_field::FileName,
                               slug_field::PageNumbers, slug_field::ImpositionType, slug_field::InlineColorBar>;

struct SlugConfig {
  std::vector<SlugField> fields;
  SheetEdge edge = SheetEdge::Top;
  double offset_pt = 0;
  double font_size_pt = 0;
  MarkColor color;
  bool multi_line = false;  // one item per line, else one line joined by "  |  "
};

struct MarkConfig {
  CutMarkConfig cut;
  std::optional<RegistrationConfig> registration;
  std::vector<ColorBarConfig> color_bars;
  std::optional<FoldMarkConfig> fold;
  std::optional<SlugConfig> slug;
};

// ---- JSON form -------------------------------------------------------------------------

template <>
struct Enum<MarkLineStyle> {
  static constexpr std::string_view name = "MarkLineStyle";
  static constexpr std::array variants = {
      rec::value("LCorner", MarkLineStyle::LCorner), rec::value("CrossPlus", MarkLineStyle::CrossPlus),
      rec::value("Dashed", MarkLineStyle::Dashed), rec::value("Solid", MarkLineStyle::Solid)};
};

template <>
struct Enum<MarkColor> {
  static constexpr std::string_view name = "MarkColor";
  static constexpr EnumShape shape = EnumShape::External;
  static constexpr auto variants =
      rec::List{rec::unit<mark_color::Registration>("Registration"), rec::unit<mark_color::CmykBlack>("CmykBlack"),
                rec::newtype("Spot", &mark_color::Spot::id)};
};

template <>
struct Record<MarkStyle> {
  static constexpr std::string_view name = "MarkStyle";
  static constexpr auto fields =
      rec::List{rec::required("length_pt", &MarkStyle::length_pt), rec::required("weight_pt", &MarkStyle::weight_pt),
                rec::required("offset_pt", &MarkStyle::offset_pt), rec::required("color", &MarkStyle::color),
                rec::required("style", &MarkStyle::style)};
};

template <>
struct Enum<InnerCellMode> {
  static constexpr std::string_view name = "InnerCellMode";
  static constexpr std::array variants = {rec::value("Auto", InnerCellMode::Auto),
                                          rec::value("SharedSingle", InnerCellMode::SharedSingle),
                                          rec::value("TwoParallel", InnerCellMode::TwoParallel)};
};

template <>
struct Enum<ManualMarkOrientation> {
  using O = ManualMarkOrientation;
  static constexpr std::string_view name = "ManualMarkOrientation";
  static constexpr std::array variants = {rec::value("Horizontal", O::Horizontal),
                                          rec::value("Vertical", O::Vertical),
                                          rec::value("CornerTopLeft", O::CornerTopLeft),
                                          rec::value("CornerTopRight", O::CornerTopRight),
                                          rec::value("CornerBottomLeft", O::CornerBottomLeft),
                                          rec::value("CornerBottomRight", O::CornerBottomRight)};
};

template <>
struct Record<ManualMark> {
  static constexpr std::string_view name = "ManualMark";
  static constexpr auto fields = rec::List{rec::required("id", &ManualMark::id),
                                           rec::required("x_pt", &ManualMark::x_pt),
                                           rec::required("y_pt", &ManualMark::y_pt),
                                           rec::required("orientation", &ManualMark::orientation),
                                           rec::required("length_pt", &ManualMark::length_pt),
                                           rec::required("offset_pt", &ManualMark::offset_pt),
                                           rec::required("weight_pt", &ManualMark::weight_pt),
                                           rec::required("color", &ManualMark::color)};
};

template <>
struct Record<CutMarkConfig> {
  static constexpr std::string_view name = "CutMarkConfig";
  static constexpr auto fields = rec::List{rec::optional("corner_marks", &CutMarkConfig::corner_marks),
                                           rec::optional("full_sheet_lines", &CutMarkConfig::full_sheet_lines),
                                           rec::required("inner_cell_mode", &CutMarkConfig::inner_cell_mode),
                                           rec::defaulted("manual_marks", &CutMarkConfig::manual_marks)};
};

template <>
struct Record<FoldMarkConfig> {
  static constexpr std::string_view name = "FoldMarkConfig";
  static constexpr auto fields =
      rec::List{rec::required("style", &FoldMarkConfig::style),
                rec::required("additional_positions_pt", &FoldMarkConfig::additional_positions_pt)};
};

template <>
struct Enum<SheetEdge> {
  static constexpr std::string_view name = "SheetEdge";
  static constexpr std::array variants = {rec::value("Top", SheetEdge::Top), rec::value("Right", SheetEdge::Right),
                                          rec::value("Bottom", SheetEdge::Bottom), rec::value("Left", SheetEdge::Left)};
};

template <>
struct Record<RegistrationConfig> {
  static constexpr std::string_view name = "RegistrationConfig";
  static constexpr auto fields =
      rec::List{rec::required("size_pt", &RegistrationConfig::size_pt),
                rec::required("count", &RegistrationConfig::count), rec::required("color", &RegistrationConfig::color)};
};

// Every name a colour-bar preset is read under, in the order a refusal lists them.
namespace detail {
enum class ColorBarPresetName {
  CmykGradient,
  CmykStep,
  DefaultCmyk,
  RegistrationGrid,
  SolidSwatches,
  SolidSwatchesHorizontal,
  SolidSwatchesVertical,
  GrayBalance,
  GrayCalibration,
};
}  // namespace detail

template <>
struct Enum<detail::ColorBarPresetName> {
  using N = detail::ColorBarPresetName;
  static constexpr std::string_view name = "ColorBarPreset";
  static constexpr std::array variants = {
      rec::value("cmyk-gradient", N::CmykGradient),
      rec::value("cmyk-step", N::CmykStep),
      rec::value("default-cmyk", N::DefaultCmyk),
      rec::value("registration-grid", N::RegistrationGrid),
      rec::value("solid-swatches", N::SolidSwatches),
      rec::value("solid-swatches-horizontal", N::SolidSwatchesHorizontal),
      rec::value("solid-swatches-vertical", N::SolidSwatchesVertical),
      rec::value("gray-balance", N::GrayBalance),
      rec::value("gray-calibration", N::GrayCalibration),
  };
};

template <>
struct Codec<ColorBarPreset> {
  static void write(std::string& out, ColorBarPreset p);
  static void debug(std::string& out, ColorBarPreset p);
  static ReadResult<ColorBarPreset> read(const Json& v, ReadContext c);
};

template <>
struct Record<ColorBarConfig> {
  static constexpr std::string_view name = "ColorBarConfig";
  static constexpr auto fields = rec::List{
      rec::required("preset_id", &ColorBarConfig::preset_id), rec::required("edge", &ColorBarConfig::edge),
      rec::required("offset_pt", &ColorBarConfig::offset_pt), rec::required("both_sides", &ColorBarConfig::both_sides)};
};

template <>
struct Record<slug_field::DateTime> {
  static constexpr std::string_view name = "DateTime";
  static constexpr auto fields = rec::List{rec::required("format", &slug_field::DateTime::format)};
};

template <>
struct Enum<SlugField> {
  static constexpr std::string_view name = "SlugField";
  static constexpr EnumShape shape = EnumShape::External;
  static constexpr auto variants = rec::List{
      rec::unit<slug_field::JobName>("JobName"),
      rec::fields<slug_field::DateTime>("DateTime"),
      rec::unit<slug_field::SheetNofN>("SheetNofN"),
      rec::unit<slug_field::Operator>("Operator"),
      rec::newtype("Custom", &slug_field::Custom::text),
      rec::unit<slug_field::InkCoverage>("InkCoverage"),
      rec::unit<slug_field::FileName>("FileName"),
      rec::unit<slug_field::PageNumbers>("PageNumbers"),
      rec::unit<slug_field::ImpositionType>("ImpositionType"),
      rec::newtype("InlineColorBar", &slug_field::InlineColorBar::text),
  };
};

template <>
struct Record<SlugConfig> {
  static constexpr std::string_view name = "SlugConfig";
  static constexpr auto fields = rec::List{
      rec::required("fields", &SlugConfig::fields),       rec::required("edge", &SlugConfig::edge),
      rec::required("offset_pt", &SlugConfig::offset_pt), rec::required("font_size_pt", &SlugConfig::font_size_pt),
      rec::required("color", &SlugConfig::color),         rec::required("multi_line", &SlugConfig::multi_line)};
};

template <>
struct Record<MarkConfig> {
  static constexpr std::string_view name = "MarkConfig";
  static constexpr auto fields =
      rec::List{rec::required("cut", &MarkConfig::cut), rec::optional("registration", &MarkConfig::registration),
                rec::required("color_bars", &MarkConfig::color_bars), rec::optional("fold", &MarkConfig::fold),
                rec::optional("slug", &MarkConfig::slug)};
};
FOLV_CODEC_EXTERN(MarkConfig);

}  // namespace folv::core
