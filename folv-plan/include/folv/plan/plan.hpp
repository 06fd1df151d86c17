// A plan: the press sheets of a job with the source page, placement matrix, bleed and
// trim of every cell on each side, the warnings found while planning and the cover.
// The records' text form is the plan reply that the front end receives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "folv/core/geometry.hpp"
#include "folv/core/input.hpp"
#include "folv/core/mark_layout.hpp"
#include "folv/core/record.hpp"
#include "folv/core/replies.hpp"
#include "folv/core/sheet_handling.hpp"
#include "folv/core/sheet_marks.hpp"

namespace folv::plan {

// One page of one input; pages count from 1.
struct PageRef {
  core::InputId input;
  std::uint32_t page = 0;
  friend bool operator==(const PageRef&, const PageRef&) = default;
};

// The PDF matrix mapping a source page (origin at its lower-left corner) onto the sheet:
// x' = a·x + c·y + e, y' = b·x + d·y + f.
struct Transform {
  double a = 1;
  double b = 0;
  double c = 0;
  double d = 1;
  double e = 0;
  double f = 0;
};

// One source page, or a blank, placed in one cell of one sheet side. A plan holds
// millions of these: the small members come first so that no padding lies between them.
struct PlacedCell {
  // The index of the master cell governing this cell.
  std::uint32_t cell_index = 0;
  // True when the page comes from a pinned master cell rather than the page flow.
  bool is_manual_override = false;
  bool hidden = false;
  // Absent for a blank or hidden cell.
  std::optional<PageRef> source;
  Transform transform;
  // The bleed the cell must supply beyond what the source page brings itself.
  core::Bleed bleed;
  core::Rect cell_rect_pt;
  // Where the trimmed page lands on the sheet.
  core::Rect trim_rect_pt;
  // The bleed around trim_rect_pt, in sheet sides.
  core::Bleed effective_bleed;
};

struct PlannedSheet {
  // 1, 2, 3, … in plan order; the cover sheet is 0.
  std::uint32_t index = 0;
  std::vector<PlacedCell> front;
  // Empty when the sheet has no back side to print.
  std::vector<PlacedCell> back;
  core::Side side = core::Side::Front;
  core::HalfForm half_form = core::HalfForm::None;
  std::optional<core::SheetMarks> marks_front;
  std::optional<core::SheetMarks> marks_back;
  // Where two pages of a side meet at a fold or spine; not part of the plan reply.
  std::vector<core::FoldLine> folds_front;
  std::vector<core::FoldLine> folds_back;
};

namespace plan_warning {
// Every back cell of the sheet is blank.
struct EmptyBackSide {
  std::uint32_t sheet = 0;
  friend bool operator==(const EmptyBackSide&, const EmptyBackSide&) = default;
};
// The printer's marks of the sheet do not fit (added after planning).
struct MarksDoNotFit {
  std::uint32_t sheet = 0;
  friend bool operator==(const MarksDoNotFit&, const MarksDoNotFit&) = default;
};
// The packed block of cells of the sheet is larger than the usable area.
struct BlockDoesNotFit {
  std::uint32_t sheet = 0;
  friend bool operator==(const BlockDoesNotFit&, const BlockDoesNotFit&) = default;
};
// The job's duplex turns the folded sheet across its fold, so that every page of its back
// is upside down once the sheet is folded: the other turn keeps them upright.
struct BacksUpsideDown {
  std::uint32_t sheet = 0;
  friend bool operator==(const BacksUpsideDown&, const BacksUpsideDown&) = default;
};
}  // namespace plan_warning

using PlanWarning = std::variant<plan_warning::EmptyBackSide, plan_warning::MarksDoNotFit,
                                 plan_warning::BlockDoesNotFit, plan_warning::BacksUpsideDown>;

// How the cells of the first sheet's front were laid out: the trim-to-trim gaps between
// columns and rows, and the margins from the block's bleed to the sheet's edges.
struct BlockLayout {
  double gutter_h_pt = 0;
  double gutter_v_pt = 0;
  core::SheetMargins margins_pt;
};

// The edge a spiral or wire-O binding runs along.
enum class BindingEdge { Left, Top };

// The cover of a perfect-bound job.
struct CoverPlan {
  PlannedSheet sheet;
  // The flat cover sheet, bleed included.
  core::Size media_size_pt;
  // Back panel, spine and front panel, trimmed.
  core::Rect trim_rect_pt;
  double spine_mm = 0;
  std::uint32_t body_pages = 0;
  bool separate_output_pdf = false;
};

struct Plan {
  std::vector<PlannedSheet> sheets;
  std::uint32_t total_pages_used = 0;
  std::uint32_t padded_pages = 0;
  std::optional<float> spiral_punch_margin_mm;
  std::optional<BindingEdge> spiral_binding_edge;
  // The sheet as planned, after the orientation is settled.
  core::Size sheet_size_pt;
  std::vector<PlanWarning> warnings;
  std::optional<CoverPlan> cover;
  // Absent for the kinds that are not laid out as a block (spiral).
  std::optional<BlockLayout> block;
};

// Where a rectangle on the front of a W × H sheet lies on its back. A sheet is turned
// (long-edge duplex, work-and-turn) or tumbled (short-edge duplex, work-and-tumble); the
// rectangle is mirrored across the width when (W ≤ H) differs from `tumbled`, else across
// the height.
core::Rect back_rect(const core::Rect& front, core::Size sheet, bool tumbled);

// The debug form of an input identifier that planner messages print: "InputId(<text>)".
std::string debug_input_id(const core::InputId& id);

}  // namespace folv::plan

namespace folv::core {

template <>
struct Record<plan::PageRef> {
  static constexpr std::string_view name = "PageRef";
  static constexpr auto fields =
      rec::List{rec::required("input", &plan::PageRef::input), rec::required("page", &plan::PageRef::page)};
};

template <>
struct Record<plan::Transform> {
  static constexpr std::string_view name = "Transform";
  static constexpr auto fields =
      rec::List{rec::required("a", &plan::Transform::a), rec::required("b", &plan::Transform::b),
                rec::required("c", &plan::Transform::c), rec::required("d", &plan::Transform::d),
                rec::required("e", &plan::Transform::e), rec::required("f", &plan::Transform::f)};
};

template <>
struct Record<plan::PlacedCell> {
  static constexpr std::string_view name = "PlacedCell";
  static constexpr auto fields = rec::List{rec::required("cell_index", &plan::PlacedCell::cell_index),
                                           rec::required("source", &plan::PlacedCell::source),
                                           rec::required("transform", &plan::PlacedCell::transform),
                                           rec::required("bleed", &plan::PlacedCell::bleed),
                                           rec::required("is_manual_override", &plan::PlacedCell::is_manual_override),
                                           rec::required("cell_rect_pt", &plan::PlacedCell::cell_rect_pt),
                                           rec::required("hidden", &plan::PlacedCell::hidden),
                                           rec::required("trim_rect_pt", &plan::PlacedCell::trim_rect_pt),
                                           rec::required("effective_bleed", &plan::PlacedCell::effective_bleed)};
};

template <>
struct Record<plan::PlannedSheet> {
  static constexpr std::string_view name = "PlannedSheet";
  static constexpr auto fields = rec::List{rec::required("index", &plan::PlannedSheet::index),
                                           rec::required("front", &plan::PlannedSheet::front),
                                           rec::required("back", &plan::PlannedSheet::back),
                                           rec::required("side", &plan::PlannedSheet::side),
                                           rec::required("half_form", &plan::PlannedSheet::half_form),
                                           rec::required("marks_front", &plan::PlannedSheet::marks_front),
                                           rec::required("marks_back", &plan::PlannedSheet::marks_back)};
};

template <>
struct Record<plan::plan_warning::EmptyBackSide> {
  static constexpr std::string_view name = "EmptyBackSide";
  static constexpr auto fields = rec::List{rec::required("sheet", &plan::plan_warning::EmptyBackSide::sheet)};
};

template <>
struct Record<plan::plan_warning::MarksDoNotFit> {
  static constexpr std::string_view name = "MarksDoNotFit";
  static constexpr auto fields = rec::List{rec::required("sheet", &plan::plan_warning::MarksDoNotFit::sheet)};
};

template <>
struct Record<plan::plan_warning::BlockDoesNotFit> {
  static constexpr std::string_view name = "BlockDoesNotFit";
  static constexpr auto fields = rec::List{rec::required("sheet", &plan::plan_warning::BlockDoesNotFit::sheet)};
};

template <>
struct Record<plan::plan_warning::BacksUpsideDown> {
  static constexpr std::string_view name = "BacksUpsideDown";
  static constexpr auto fields = rec::List{rec::required("sheet", &plan::plan_warning::BacksUpsideDown::sheet)};
};

template <>
struct Enum<plan::PlanWarning> {
  static constexpr std::string_view name = "PlanWarning";
  static constexpr EnumShape shape = EnumShape::External;
  static constexpr auto variants = rec::List{rec::fields<plan::plan_warning::EmptyBackSide>("EmptyBackSide"),
                                             rec::fields<plan::plan_warning::MarksDoNotFit>("MarksDoNotFit"),
                                             rec::fields<plan::plan_warning::BlockDoesNotFit>("BlockDoesNotFit"),
                                             rec::fields<plan::plan_warning::BacksUpsideDown>("BacksUpsideDown")};
};

template <>
struct Record<plan::BlockLayout> {
  static constexpr std::string_view name = "BlockLayout";
  static constexpr auto fields = rec::List{rec::required("gutter_h_pt", &plan::BlockLayout::gutter_h_pt),
                                           rec::required("gutter_v_pt", &plan::BlockLayout::gutter_v_pt),
                                           rec::required("margins_pt", &plan::BlockLayout::margins_pt)};
};

template <>
struct Enum<plan::BindingEdge> {
  static constexpr std::string_view name = "BindingEdge";
  static constexpr std::array variants = {rec::value("Left", plan::BindingEdge::Left),
                                          rec::value("Top", plan::BindingEdge::Top)};
};

template <>
struct Record<plan::CoverPlan> {
  static constexpr std::string_view name = "CoverPlan";
  static constexpr auto fields = rec::List{rec::required("sheet", &plan::CoverPlan::sheet),
                                           rec::required("media_size_pt", &plan::CoverPlan::media_size_pt),
                                           rec::required("trim_rect_pt", &plan::CoverPlan::trim_rect_pt),
                                           rec::required("spine_mm", &plan::CoverPlan::spine_mm),
                                           rec::required("body_pages", &plan::CoverPlan::body_pages),
                                           rec::required("separate_output_pdf", &plan::CoverPlan::separate_output_pdf)};
};

// The plan reply of a whole plan: its PlanSummary (folv/plan/plan_summary.hpp), whose
// size does not grow with the cells.
template <>
struct Codec<plan::Plan> {
  static void write(std::string& out, const plan::Plan& plan);
};

}  // namespace folv::core
