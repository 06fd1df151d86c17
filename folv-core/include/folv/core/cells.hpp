// Masters and cells: the layout of one side of a press sheet. The cell at position i of
// `cells` governs grid slot i; a slot beyond the end is placed with automatic rotation,
// no mirroring, FitInside, no content scale and no rectangle override.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "folv/core/geometry.hpp"
#include "folv/core/id.hpp"
#include "folv/core/marks.hpp"
#include "folv/core/record.hpp"

namespace folv::core {

// How a page is scaled into its cell, after rotation; the page is then centred.
enum class FitMode {
  FitInside,   // the smaller of the two ratios
  Fill,        // the larger of the two ratios
  ActualSize,  // scale 1
};

// The page pinned to a cell.
struct CellSource {
  Ulid input_id;
  std::uint32_t page_index = 0;  // from 0: the page number is page_index + 1
};

struct CellDef {
  // The cell's number as messages name it; slots are matched by position in `cells`.
  std::uint32_t index = 0;
  Rect rect_pt;
  // Reduced modulo 360 and rounded to a quarter turn by planning; -1 asks for
  // automatic rotation.
  double rotation_deg = 0;
  bool mirror_h = false;
  bool mirror_v = false;
  // Used only while `is_manual_override` is set.
  std::optional<CellSource> source;
  bool is_manual_override = false;
  bool hidden = false;
  // When set, the page goes here instead of the cell's grid slot.
  std::optional<Rect> rect_override_pt;
  std::optional<FitMode> fit_mode;          // none: FitInside
  std::optional<double> content_scale_pct;  // none: 100 %
};

struct Master {
  std::vector<CellDef> cells;
  MarkConfig marks;
};

template <>
struct Enum<FitMode> {
  static constexpr std::string_view name = "FitMode";
  static constexpr std::array variants = {rec::value("FitInside", FitMode::FitInside),
                                          rec::value("Fill", FitMode::Fill),
                                          rec::value("ActualSize", FitMode::ActualSize)};
};

template <>
struct Record<CellSource> {
  static constexpr std::string_view name = "CellSource";
  static constexpr auto fields =
      rec::List{rec::required("input_id", &CellSource::input_id), rec::required("page_index", &CellSource::page_index)};
};

template <>
struct Record<CellDef> {
  static constexpr std::string_view name = "CellDef";
  static constexpr auto fields = rec::List{
      rec::required("index", &CellDef::index),
      rec::required("rect_pt", &CellDef::rect_pt),
      rec::required("rotation_deg", &CellDef::rotation_deg),
      rec::required("mirror_h", &CellDef::mirror_h),
      rec::required("mirror_v", &CellDef::mirror_v),
      rec::optional_defaulted("source", &CellDef::source),
      rec::defaulted("is_manual_override", &CellDef::is_manual_override),
      rec::defaulted("hidden", &CellDef::hidden),
      rec::optional_defaulted("rect_override_pt", &CellDef::rect_override_pt),
      rec::optional_defaulted("fit_mode", &CellDef::fit_mode),
      rec::optional_defaulted("content_scale_pct", &CellDef::content_scale_pct),
  };
};

template <>
struct Record<Master> {
  static constexpr std::string_view name = "Master";
  static constexpr auto fields =
      rec::List{rec::required("cells", &Master::cells), rec::required("marks", &Master::marks)};
};
FOLV_CODEC_EXTERN(Master);

}  // namespace folv::core
