#include "folv/core/imposition.hpp"

namespace folv::core {

namespace {

// One case a kind, so that a new kind does not compile until its rule is chosen.
struct RecordMergeOf {
  RecordMerge operator()(const imposition::NUp&) const { return RecordMerge::PerPlan; }
  RecordMerge operator()(const imposition::StepRepeat&) const { return RecordMerge::PerCell; }
  RecordMerge operator()(const imposition::CutStack&) const { return RecordMerge::PerPlan; }
  RecordMerge operator()(const imposition::Booklet&) const { return RecordMerge::PerPlan; }
  RecordMerge operator()(const imposition::GangRun&) const { return RecordMerge::PerPlan; }
  RecordMerge operator()(const imposition::WorkTurn&) const { return RecordMerge::PerPlan; }
  RecordMerge operator()(const imposition::WorkTumble&) const { return RecordMerge::PerPlan; }
};

}  // namespace

RecordMerge record_merge(const ImpositionKind& kind) { return std::visit(RecordMergeOf{}, kind); }

FOLV_CODEC_INSTANTIATE(ImpositionConfig);
FOLV_CODEC_INSTANTIATE(Binding);

}  // namespace folv::core
