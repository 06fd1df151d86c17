// What each kind of job needs, in one table: for every imposition kind and every binding,
// whether the sheets fold, how a reader turns a leaf (so which backs the planners turn for
// which turn), whether creep, the cover and the spine gap apply, which turn suits the
// product and the controls the page shows. The planners, the turn picking, the notices and
// the page (served by the `layout_kinds` command) all read it. Each row is given by a visit
// with one case an alternative, so a new kind or binding does not compile until its row
// says what it needs.
#pragma once

#include <string>
#include <vector>

#include "folv/core/imposition.hpp"
#include "folv/core/job_fwd.hpp"
#include "folv/core/record.hpp"

namespace folv::plan {

// An imposition kind as the planner and the page see it.
struct KindRow {
  // The kind's tag in the job's JSON form ("n_up") and the page's name for it.
  std::string type;
  std::string label;
  // Columns, rows and the number of sheets to fill.
  bool grid = false;
  // The one page repeated in every cell.
  bool source_page = false;
  // A gang run's inputs with their copies.
  bool lanes = false;
  // Pages in pairs: the two pages of a spread, or of a work-and-turn plate.
  bool spread = false;
  // Folds its sheets when the binding leaves the laying out to the kind.
  bool folds = false;
  // Both sides printed from one plate, the sheet turned on its own: no duplex turn.
  bool one_plate = false;
  // A data merge prints a record in each cell, not one on each sheet (`core::record_merge`).
  bool records_per_cell = false;
};

// What a binding makes of the sheets.
enum class BoundSheets {
  AsTheKindLays,     // the imposition kind lays out the sheets
  FoldedSignatures,  // folded signatures, gathered and bound whatever the kind
  LooseLeaves,       // one page a leaf side, punched along a bound edge
};

struct BindingRow {
  // The binding's tag in the job's JSON form ("SaddleStitch") and the page's name for it.
  std::string name;
  std::string label;
  BoundSheets sheets = BoundSheets::AsTheKindLays;
  // Pages per signature.
  bool signature_pages = false;
  // A cover with its spine, and the typed gutter kept between the pages at the spine.
  bool cover = false;
  // Stitched through the fold: a booklet of more sheets than a stitch holds is told.
  bool stitched = false;
};

// How a reader turns a leaf of the product over, which decides the backs' turn.
enum class LeafTurn {
  AboutPageVertical,  // a loose sheet or card, about its page's own vertical axis
  AboutFold,          // a folded sheet, about its fold
  AboutBoundEdge,     // a spiral leaf, about the edge it is bound along
};

// Which duplex turn suits the product.
enum class TurnFit {
  Either,   // the planner turns the backs for either turn
  OneTurn,  // only the turn about the fold; the other is refused with a warning
  None,     // printed from one plate: a duplex turn is refused
};

// What one job, its kind under its binding, needs.
struct JobNeeds {
  // The sheets are the kind's grid of columns and rows.
  bool grid = false;
  bool folds = false;
  LeafTurn leaf_turn = LeafTurn::AboutPageVertical;
  TurnFit turn = TurnFit::Either;
  bool creep = false;
  bool cover = false;
  bool spine_gap = false;
  bool stitch_limit = false;
  // The job settings its planner reads: the half-form sheet for a remainder, the binding
  // axis and the reading direction of a spread.
  bool half_form = false;
  bool binding_axis = false;
  bool reading_direction = false;
};

KindRow kind_row(const core::ImpositionKind& kind);
BindingRow binding_row(const core::Binding& binding);
JobNeeds job_needs(const core::ImpositionKind& kind, const core::Binding& binding);
JobNeeds job_needs(const core::Job& job);

// The needs of one kind (its type) under one binding (its name).
struct PairNeeds {
  std::string kind;
  std::string binding;
  JobNeeds needs;
};

// The whole table: every kind and binding in the order of their alternatives, and the needs
// of every kind under every binding, kinds first.
struct LayoutKinds {
  std::vector<KindRow> kinds;
  std::vector<BindingRow> bindings;
  std::vector<PairNeeds> jobs;
};
const LayoutKinds& layout_kinds();

}  // namespace folv::plan

namespace folv::core {

template <>
struct Record<plan::KindRow> {
  static constexpr std::string_view name = "KindRow";
  static constexpr auto fields =
      rec::List{rec::required("type", &plan::KindRow::type),         rec::required("label", &plan::KindRow::label),
                rec::required("grid", &plan::KindRow::grid),         rec::required("source_page", &plan::KindRow::source_page),
                rec::required("lanes", &plan::KindRow::lanes),       rec::required("spread", &plan::KindRow::spread),
                rec::required("folds", &plan::KindRow::folds),       rec::required("one_plate", &plan::KindRow::one_plate),
                rec::required("records_per_cell", &plan::KindRow::records_per_cell)};
};

template <>
struct Enum<plan::BoundSheets> {
  static constexpr std::string_view name = "BoundSheets";
  static constexpr std::array variants = {rec::value("AsTheKindLays", plan::BoundSheets::AsTheKindLays),
                                          rec::value("FoldedSignatures", plan::BoundSheets::FoldedSignatures),
                                          rec::value("LooseLeaves", plan::BoundSheets::LooseLeaves)};
};

template <>
struct Record<plan::BindingRow> {
  static constexpr std::string_view name = "BindingRow";
  static constexpr auto fields = rec::List{
      rec::required("name", &plan::BindingRow::name), rec::required("label", &plan::BindingRow::label),
      rec::required("sheets", &plan::BindingRow::sheets),
      rec::required("signature_pages", &plan::BindingRow::signature_pages),
      rec::required("cover", &plan::BindingRow::cover), rec::required("stitched", &plan::BindingRow::stitched)};
};

template <>
struct Enum<plan::LeafTurn> {
  static constexpr std::string_view name = "LeafTurn";
  static constexpr std::array variants = {rec::value("AboutPageVertical", plan::LeafTurn::AboutPageVertical),
                                          rec::value("AboutFold", plan::LeafTurn::AboutFold),
                                          rec::value("AboutBoundEdge", plan::LeafTurn::AboutBoundEdge)};
};

template <>
struct Enum<plan::TurnFit> {
  static constexpr std::string_view name = "TurnFit";
  static constexpr std::array variants = {rec::value("Either", plan::TurnFit::Either),
                                          rec::value("OneTurn", plan::TurnFit::OneTurn),
                                          rec::value("None", plan::TurnFit::None)};
};

template <>
struct Record<plan::JobNeeds> {
  static constexpr std::string_view name = "JobNeeds";
  static constexpr auto fields = rec::List{
      rec::required("grid", &plan::JobNeeds::grid), rec::required("folds", &plan::JobNeeds::folds),         rec::required("leaf_turn", &plan::JobNeeds::leaf_turn),
      rec::required("turn", &plan::JobNeeds::turn),           rec::required("creep", &plan::JobNeeds::creep),
      rec::required("cover", &plan::JobNeeds::cover),         rec::required("spine_gap", &plan::JobNeeds::spine_gap),
      rec::required("stitch_limit", &plan::JobNeeds::stitch_limit),
      rec::required("half_form", &plan::JobNeeds::half_form),
      rec::required("binding_axis", &plan::JobNeeds::binding_axis),
      rec::required("reading_direction", &plan::JobNeeds::reading_direction)};
};

template <>
struct Record<plan::PairNeeds> {
  static constexpr std::string_view name = "PairNeeds";
  static constexpr auto fields =
      rec::List{rec::required("kind", &plan::PairNeeds::kind), rec::required("binding", &plan::PairNeeds::binding),
                rec::required("needs", &plan::PairNeeds::needs)};
};

template <>
struct Record<plan::LayoutKinds> {
  static constexpr std::string_view name = "LayoutKinds";
  static constexpr auto fields =
      rec::List{rec::required("kinds", &plan::LayoutKinds::kinds), rec::required("bindings", &plan::LayoutKinds::bindings),
                rec::required("jobs", &plan::LayoutKinds::jobs)};
};

}  // namespace folv::core
