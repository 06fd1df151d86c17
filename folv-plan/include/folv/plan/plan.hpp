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
#include "folv/core/id.hpp"
#include "folv/core/record.hpp"
#include "folv/core/replies.hpp"
#include "folv/core/sheet_handling.hpp"
#include "folv/plan/mark_layout.hpp"
#include "folv/plan/sheet_marks.hpp"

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
// The members stand in the order of the plan reply's keys.
struct PlacedCell {
  // The index of the master cell governing this cell.
  std::uint32_t cell_index = 0;
  // Absent for a blank or hidden cell.
  std::optional<PageRef> source;
  Transform transform;
  // The bleed the cell must supply beyond what the source page brings itself.
  core::Bleed bleed;
  // True when the page comes from a pinned master cell rather than the page flow.
  bool is_manual_override = false;
  core::Rect cell_rect_pt;
  bool hidden = false;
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
  std::optional<SheetMarks> marks_front;
  std::optional<SheetMarks> marks_back;
  // Where two pages of a side meet at a fold or spine; not part of the plan reply.
  std::vector<FoldLine> folds_front;
  std::vector<FoldLine> folds_back;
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
// Ink of the sheet, a mark or a page with its bleed, lies within the printable margin of
// one of its edges, which the press does not print (added after planning).
struct InkInPrintableMargin {
  std::uint32_t sheet = 0;
  friend bool operator==(const InkInPrintableMargin&, const InkInPrintableMargin&) = default;
};
}  // namespace plan_warning

using PlanWarning = std::variant<plan_warning::EmptyBackSide, plan_warning::MarksDoNotFit,
                                 plan_warning::BlockDoesNotFit, plan_warning::BacksUpsideDown,
                                 plan_warning::InkInPrintableMargin>;

// What of the job will not print as it was laid out, or was changed to fit, told once for
// the plan with the first sheet it concerns. Unlike the sheets' warnings, these are the
// plan's own: a data merge's expansion, which remakes the sheets, keeps them.
namespace plan_notice {
// A data-merge field or barcode, or a manual mark, lies across the trim edge of a cell:
// the cell it belongs to, or the first whose trim it crosses.
struct AcrossTrim {
  std::string name;
  std::uint32_t sheet = 0;
  std::optional<std::uint32_t> cell;
  friend bool operator==(const AcrossTrim&, const AcrossTrim&) = default;
};
// A data-merge field or barcode lies outside the cell it belongs to (none: outside every
// cell).
struct OutsideCell {
  std::string name;
  std::uint32_t sheet = 0;
  std::optional<std::uint32_t> cell;
  friend bool operator==(const OutsideCell&, const OutsideCell&) = default;
};
// Pages are larger than the trims of their cells, which cut them: by at most this much.
struct PagesClipped {
  std::uint32_t sheet = 0;
  double width_mm = 0;
  double height_mm = 0;
  friend bool operator==(const PagesClipped&, const PagesClipped&) = default;
};
// The planner turned pages by a quarter turn to fit their cells.
struct PagesTurned {
  std::uint32_t sheet = 0;
  friend bool operator==(const PagesTurned&, const PagesTurned&) = default;
};
// Pages are placed at a scale other than 100 %, or at more than one scale: the least and
// the most, in percent to a tenth, and the first sheet with a page not at 100 %.
struct PagesScaled {
  std::uint32_t sheet = 0;
  double min_pct = 100;
  double max_pct = 100;
  friend bool operator==(const PagesScaled&, const PagesScaled&) = default;
};
// A sheet whose back is printed from its front's plate turns about its middle line, and
// only a layout symmetric about it registers: the job's margins either side of that line
// (left and right across the width, else top and bottom) differed, and both are now the
// larger.
struct MarginsEvened {
  std::uint32_t sheet = 0;
  bool across_width = true;
  double margin_mm = 0;
  friend bool operator==(const MarginsEvened&, const MarginsEvened&) = default;
};
// A saddle-stitched booklet of more sheets, or thicker when folded, than a stitch holds.
struct SaddleStitchTooThick {
  std::uint32_t sheets = 0;
  double thickness_mm = 0;
  friend bool operator==(const SaddleStitchTooThick&, const SaddleStitchTooThick&) = default;
};
// Layers of an input that the file itself does not print (optional content off in its
// default state), left off the sheets: the input's file name and the layers' names.
struct LayersNotPrinted {
  std::string input;
  std::vector<std::string> layers;
  friend bool operator==(const LayersNotPrinted&, const LayersNotPrinted&) = default;
};
// The reading of an input had to recover, so that another reader may show it otherwise:
// the input's file name and why, "repaired" (the file is damaged: its cross-reference
// table, its last revision, a stream's length or its data cut short) or "split_string" (a string runs on from
// one content stream into the next, which prints it in two).
struct ReadingRecovered {
  std::string input;
  std::string reason;
  friend bool operator==(const ReadingRecovered&, const ReadingRecovered&) = default;
};
// A drawing printed as a 300 dpi picture, its text too, where vector content was asked for
// or the vector road cannot draw it: the input's file name and why, "stretched_text" (text
// under a non-uniform scale, which the vector road spaces wrongly) or "spread_method" (a
// gradient that reflects or repeats); none when the job itself asks for the picture.
struct DrawnAsRaster {
  std::string input;
  std::optional<std::string> reason;
  friend bool operator==(const DrawnAsRaster&, const DrawnAsRaster&) = default;
};
// Pages of an input whose annotations or form fields a viewer of the file prints, which
// the sheets leave off (a page's form takes its content alone): the input's file name, how
// many pages, and the first of them, from 1.
struct AnnotationsNotPrinted {
  // At most this many pages are listed; the count goes on.
  static constexpr std::size_t kListed = 100;
  std::string input;
  std::uint64_t page_count = 0;
  std::vector<std::uint32_t> pages;
  friend bool operator==(const AnnotationsNotPrinted&, const AnnotationsNotPrinted&) = default;
};
}  // namespace plan_notice

using PlanNotice = std::variant<plan_notice::AcrossTrim, plan_notice::OutsideCell, plan_notice::PagesClipped,
                                plan_notice::PagesTurned, plan_notice::SaddleStitchTooThick, plan_notice::MarginsEvened,
                                plan_notice::LayersNotPrinted, plan_notice::ReadingRecovered,
                                plan_notice::DrawnAsRaster, plan_notice::PagesScaled,
                                plan_notice::AnnotationsNotPrinted>;

// How far packing moved a cell from the slot it was placed in.
struct CellMove {
  double dx = 0;
  double dy = 0;
};

// How the cells of the first sheet's front were laid out: the trim-to-trim gaps between
// columns and rows, and the margins from the block's bleed to the sheet's edges.
struct BlockLayout {
  double gutter_h_pt = 0;
  double gutter_v_pt = 0;
  core::SheetMargins margins_pt;
  // How far each of those cells moved from its slot, in list order; not part of the plan
  // reply. What a job laid out on the slots is carried over with.
  std::vector<CellMove> front_moves;
  // Alike, how far each lies from where an earlier layout stood the block at the gripper;
  // empty where it centred the block as now. What a job laid out there is carried over with.
  std::vector<CellMove> moves_from_gripper;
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
  std::vector<PlanNotice> notices;
  std::optional<CoverPlan> cover;
  // Absent for the kinds that are not laid out as a block (spiral).
  std::optional<BlockLayout> block;
};

// Where a rectangle on the front of a W × H sheet lies on its back. A sheet is turned
// (long-edge duplex, work-and-turn) or tumbled (short-edge duplex, work-and-tumble); the
// rectangle is mirrored across the width when (W ≤ H) differs from `tumbled`, else across
// the height.
core::Rect back_rect(const core::Rect& front, core::Size sheet, bool tumbled);

// Where a fold line on the front lies on the back, mirrored as back_rect mirrors.
FoldLine back_fold(const FoldLine& front, core::Size sheet, bool tumbled);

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
  static constexpr auto left_out = rec::List{&plan::PlannedSheet::folds_front, &plan::PlannedSheet::folds_back};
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
struct Record<plan::plan_warning::InkInPrintableMargin> {
  static constexpr std::string_view name = "InkInPrintableMargin";
  static constexpr auto fields =
      rec::List{rec::required("sheet", &plan::plan_warning::InkInPrintableMargin::sheet)};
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
                                             rec::fields<plan::plan_warning::BacksUpsideDown>("BacksUpsideDown"),
                                             rec::fields<plan::plan_warning::InkInPrintableMargin>("InkInPrintableMargin")};
};

template <>
struct Record<plan::plan_notice::AcrossTrim> {
  static constexpr std::string_view name = "AcrossTrim";
  static constexpr auto fields = rec::List{rec::required("name", &plan::plan_notice::AcrossTrim::name),
                                           rec::required("sheet", &plan::plan_notice::AcrossTrim::sheet),
                                           rec::optional("cell", &plan::plan_notice::AcrossTrim::cell)};
};

template <>
struct Record<plan::plan_notice::OutsideCell> {
  static constexpr std::string_view name = "OutsideCell";
  static constexpr auto fields = rec::List{rec::required("name", &plan::plan_notice::OutsideCell::name),
                                           rec::required("sheet", &plan::plan_notice::OutsideCell::sheet),
                                           rec::optional("cell", &plan::plan_notice::OutsideCell::cell)};
};

template <>
struct Record<plan::plan_notice::PagesClipped> {
  static constexpr std::string_view name = "PagesClipped";
  static constexpr auto fields = rec::List{rec::required("sheet", &plan::plan_notice::PagesClipped::sheet),
                                           rec::required("width_mm", &plan::plan_notice::PagesClipped::width_mm),
                                           rec::required("height_mm", &plan::plan_notice::PagesClipped::height_mm)};
};

template <>
struct Record<plan::plan_notice::PagesTurned> {
  static constexpr std::string_view name = "PagesTurned";
  static constexpr auto fields = rec::List{rec::required("sheet", &plan::plan_notice::PagesTurned::sheet)};
};

template <>
struct Record<plan::plan_notice::PagesScaled> {
  static constexpr std::string_view name = "PagesScaled";
  static constexpr auto fields = rec::List{rec::required("sheet", &plan::plan_notice::PagesScaled::sheet),
                                           rec::required("min_pct", &plan::plan_notice::PagesScaled::min_pct),
                                           rec::required("max_pct", &plan::plan_notice::PagesScaled::max_pct)};
};

template <>
struct Record<plan::plan_notice::SaddleStitchTooThick> {
  static constexpr std::string_view name = "SaddleStitchTooThick";
  static constexpr auto fields =
      rec::List{rec::required("sheets", &plan::plan_notice::SaddleStitchTooThick::sheets),
                rec::required("thickness_mm", &plan::plan_notice::SaddleStitchTooThick::thickness_mm)};
};

template <>
struct Record<plan::plan_notice::MarginsEvened> {
  static constexpr std::string_view name = "MarginsEvened";
  static constexpr auto fields =
      rec::List{rec::required("sheet", &plan::plan_notice::MarginsEvened::sheet),
                rec::required("across_width", &plan::plan_notice::MarginsEvened::across_width),
                rec::required("margin_mm", &plan::plan_notice::MarginsEvened::margin_mm)};
};

template <>
struct Record<plan::plan_notice::LayersNotPrinted> {
  static constexpr std::string_view name = "LayersNotPrinted";
  static constexpr auto fields = rec::List{rec::required("input", &plan::plan_notice::LayersNotPrinted::input),
                                           rec::required("layers", &plan::plan_notice::LayersNotPrinted::layers)};
};

template <>
struct Record<plan::plan_notice::ReadingRecovered> {
  static constexpr std::string_view name = "ReadingRecovered";
  static constexpr auto fields = rec::List{rec::required("input", &plan::plan_notice::ReadingRecovered::input),
                                           rec::required("reason", &plan::plan_notice::ReadingRecovered::reason)};
};

template <>
struct Record<plan::plan_notice::DrawnAsRaster> {
  static constexpr std::string_view name = "DrawnAsRaster";
  static constexpr auto fields = rec::List{rec::required("input", &plan::plan_notice::DrawnAsRaster::input),
                                           rec::optional("reason", &plan::plan_notice::DrawnAsRaster::reason)};
};

template <>
struct Record<plan::plan_notice::AnnotationsNotPrinted> {
  static constexpr std::string_view name = "AnnotationsNotPrinted";
  static constexpr auto fields =
      rec::List{rec::required("input", &plan::plan_notice::AnnotationsNotPrinted::input),
                rec::required("page_count", &plan::plan_notice::AnnotationsNotPrinted::page_count),
                rec::required("pages", &plan::plan_notice::AnnotationsNotPrinted::pages)};
};

template <>
struct Enum<plan::PlanNotice> {
  static constexpr std::string_view name = "PlanNotice";
  static constexpr EnumShape shape = EnumShape::External;
  static constexpr auto variants =
      rec::List{rec::fields<plan::plan_notice::AcrossTrim>("AcrossTrim"),
                rec::fields<plan::plan_notice::OutsideCell>("OutsideCell"),
                rec::fields<plan::plan_notice::PagesClipped>("PagesClipped"),
                rec::fields<plan::plan_notice::PagesTurned>("PagesTurned"),
                rec::fields<plan::plan_notice::MarginsEvened>("MarginsEvened"),
                rec::fields<plan::plan_notice::SaddleStitchTooThick>("SaddleStitchTooThick"),
                rec::fields<plan::plan_notice::LayersNotPrinted>("LayersNotPrinted"),
                rec::fields<plan::plan_notice::ReadingRecovered>("ReadingRecovered"),
                rec::fields<plan::plan_notice::DrawnAsRaster>("DrawnAsRaster"),
                rec::fields<plan::plan_notice::PagesScaled>("PagesScaled"),
                rec::fields<plan::plan_notice::AnnotationsNotPrinted>("AnnotationsNotPrinted")};
};

template <>
struct Record<plan::BlockLayout> {
  static constexpr std::string_view name = "BlockLayout";
  static constexpr auto fields = rec::List{rec::required("gutter_h_pt", &plan::BlockLayout::gutter_h_pt),
                                           rec::required("gutter_v_pt", &plan::BlockLayout::gutter_v_pt),
                                           rec::required("margins_pt", &plan::BlockLayout::margins_pt)};
  static constexpr auto left_out = rec::List{&plan::BlockLayout::front_moves, &plan::BlockLayout::moves_from_gripper};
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
