#include "folv/plan/job_kinds.hpp"

#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include "folv/core/job.hpp"

namespace folv::plan {

namespace {

namespace imp = core::imposition;
namespace bind = core::binding;

// The tag of the alternative `value` holds in the job's JSON form, as its Enum<> table
// spells it.
template <typename Variant>
std::string_view json_tag(const Variant& value) {
  std::string_view tag;
  core::rec::apply(
      [&](const auto&... alt) {
        ((std::holds_alternative<typename std::remove_cvref_t<decltype(alt)>::type>(value) ? (tag = alt.tag, true)
                                                                                           : false) ||
         ...);
      },
      core::Enum<Variant>::variants);
  return tag;
}

// One row an imposition kind, its tag aside. No case covers more than one alternative: a
// new kind stops the build here until its row is written.
struct KindRows {
  KindRow operator()(const imp::NUp&) const { return {.label = "N-up", .grid = true}; }
  KindRow operator()(const imp::StepRepeat&) const {
    return {.label = "Step and repeat", .grid = true, .source_page = true};
  }
  KindRow operator()(const imp::CutStack&) const { return {.label = "Cut and stack", .grid = true}; }
  KindRow operator()(const imp::GangRun&) const { return {.label = "Gang run", .lanes = true}; }
  KindRow operator()(const imp::Booklet&) const { return {.label = "Booklet", .spread = true, .folds = true}; }
  KindRow operator()(const imp::WorkTurn&) const {
    return {.label = "Work and turn", .spread = true, .one_plate = true};
  }
  KindRow operator()(const imp::WorkTumble&) const {
    return {.label = "Work and tumble", .spread = true, .one_plate = true};
  }
};

// One row a binding, its name aside, alike.
struct BindingRows {
  BindingRow operator()(const bind::None&) const { return {.label = "None (loose sheets)"}; }
  BindingRow operator()(const bind::SaddleStitch&) const { return {.label = "Saddle stitch", .stitched = true}; }
  BindingRow operator()(const bind::PerfectBound&) const {
    return {.label = "Perfect bound (signatures)",
            .sheets = BoundSheets::FoldedSignatures,
            .signature_pages = true,
            .cover = true};
  }
  BindingRow operator()(const bind::SectionSewing&) const {
    return {.label = "Section sewn (signatures)", .sheets = BoundSheets::FoldedSignatures, .signature_pages = true};
  }
  BindingRow operator()(const bind::SpiralWireO&) const {
    return {.label = "Spiral / wire-O", .sheets = BoundSheets::LooseLeaves};
  }
};

JobNeeds needs_of(const KindRow& kind, const BindingRow& binding) {
  JobNeeds needs;
  switch (binding.sheets) {
    case BoundSheets::AsTheKindLays: needs.folds = kind.folds; break;
    case BoundSheets::FoldedSignatures: needs.folds = true; break;
    case BoundSheets::LooseLeaves: needs.folds = false; break;
  }
  const bool one_plate = binding.sheets == BoundSheets::AsTheKindLays && kind.one_plate;
  needs.grid = binding.sheets == BoundSheets::AsTheKindLays && kind.grid;
  needs.leaf_turn = needs.folds                                  ? LeafTurn::AboutFold
                    : binding.sheets == BoundSheets::LooseLeaves ? LeafTurn::AboutBoundEdge
                                                                 : LeafTurn::AboutPageVertical;
  // A folded sheet's backs stand upright only for the turn about its fold; loose work has
  // its backs turned for either turn.
  needs.turn = one_plate ? TurnFit::None : needs.folds ? TurnFit::OneTurn : TurnFit::Either;
  // Creep is the paper's thickness at a fold: loose leaves and flat sheets have none.
  needs.creep = needs.folds;
  needs.cover = binding.cover;
  needs.spine_gap = binding.cover;
  needs.stitch_limit = binding.stitched && needs.folds;
  // Folded work is laid out in spreads by the booklet and signature planners, which read
  // the half form, the axis and the order of a spread; spiral leaves are bound along the axis.
  needs.half_form = needs.folds;
  needs.reading_direction = needs.folds;
  needs.binding_axis = needs.folds || binding.sheets == BoundSheets::LooseLeaves;
  return needs;
}

// The row of every alternative of `Variant`, default made, in order.
template <typename Variant, typename Row>
std::vector<Row> all_rows(Row (*row)(const Variant&)) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::vector{row(Variant(std::in_place_index<I>))...};
  }
  (std::make_index_sequence<std::variant_size_v<Variant>>());
}

}  // namespace

KindRow kind_row(const core::ImpositionKind& kind) {
  KindRow row = std::visit(KindRows{}, kind);
  row.type = json_tag(kind);
  row.records_per_cell = core::record_merge(kind) == core::RecordMerge::PerCell;
  return row;
}

BindingRow binding_row(const core::Binding& binding) {
  BindingRow row = std::visit(BindingRows{}, binding);
  row.name = json_tag(binding);
  return row;
}

JobNeeds job_needs(const core::ImpositionKind& kind, const core::Binding& binding) {
  return needs_of(kind_row(kind), binding_row(binding));
}

JobNeeds job_needs(const core::Job& job) { return job_needs(job.imposition.kind, job.binding); }

const LayoutKinds& layout_kinds() {
  static const LayoutKinds table = [] {
    LayoutKinds t{all_rows(&kind_row), all_rows(&binding_row), {}};
    for (const KindRow& kind : t.kinds)
      for (const BindingRow& binding : t.bindings) t.jobs.push_back({kind.type, binding.name, needs_of(kind, binding)});
    return t;
  }();
  return table;
}

}  // namespace folv::plan
