// Plan expansion over the records of a dataset: the plan repeated once per record
// (per-record mode), or the cells of its one sheet filled with successive records
// (step-and-repeat mode), with the merged fields of every filled cell.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "folv/core/imposition.hpp"
#include "folv/core/replies.hpp"
#include "folv/core/vdp_config.hpp"
#include "folv/plan/plan.hpp"
#include "folv/vdp/bridge_error.hpp"
#include "folv/vdp/dataset.hpp"
#include "folv/vdp/merge.hpp"

namespace folv::vdp {

// One placed cell filled with one record.
struct MergedCell {
  MergedRecord fields;             // never empty
  std::uint64_t record_index = 0;  // from 0, in dataset order
  std::uint32_t cell_index = 0;
  core::Side side = core::Side::Front;
};

// The merged cells of one output sheet, side by side.
struct MergedSheet {
  std::vector<MergedCell> front;
  std::vector<MergedCell> back;
  std::uint32_t sheet_index = 0;  // the index of the output sheet
};

struct ExpandedPlan {
  std::vector<plan::PlannedSheet> sheets;  // in output order
  std::vector<MergedSheet> merged;         // one per sheet, in the same order
  std::uint64_t record_count = 0;
};

// One visible placed cell of an output sheet and the record it takes.
struct CellRecord {
  std::uint64_t record_index = 0;
  std::uint32_t cell_index = 0;
  core::Side side = core::Side::Front;
  std::size_t counter_texts = 0;  // which of the sheet's counter texts the record has
  std::size_t position = 0;       // the cell's place in its side's list
};

struct SheetTurn;

// What the cells of one output sheet take, before anything is merged: the ordered part of
// an expansion, which advances the counters and costs little.
struct SheetRecords {
  std::uint32_t sheet_index = 0;
  std::vector<CellRecord> cells;            // in merge order: each side's cells in list order
  std::vector<CounterTexts> counter_texts;  // one for each record the sheet takes
  // The cells and turn of the base sheet, by which the fields of a turned sheet's back
  // are placed; none when the back is not turned or has no cells.
  std::shared_ptr<const SheetTurn> turn;
};

// Receives the output sheets one at a time, in output order, so that a caller need not
// hold them all. `start` (optional) is told the number of sheets before the first one;
// `sheet` returns false to end the expansion early, which is no error of the expansion.
template <class Content>
struct SheetSink {
  std::function<void(std::uint64_t sheets)> start;
  std::function<bool(plan::PlannedSheet&& sheet, Content&& content)> sheet;
  // The sheets that hold only records before this one are passed over: nothing of them
  // is merged or handed out, and the counters advance as if they had been, so that the
  // sheets handed out are those of the whole expansion. `start` still counts them all.
  std::uint64_t first_record = 0;
  // Whether the barcodes are encoded or only checked (the merged sheets' only).
  BarcodeWork barcodes = BarcodeWork::Encode;
};
using ExpansionSink = SheetSink<MergedSheet>;
using RecordSink = SheetSink<SheetRecords>;

// Expands `plan` over the records of `dataset` into `sink`. Before anything is
// allocated it checks the placeholder pattern, that there are records (NoRecords), the
// layout of a step-and-repeat plan and the size of the result (at most 1,000,000 sheets
// and 4,000,000 placed cells). In step-and-repeat mode only visible cells take records,
// and every field and barcode must name its cell, since the boxes are fixed on the sheet.
// On the back of a sheet turned on `duplex` a field's box moves with the cell whose record
// it prints: behind its place on the front, turned as that cell's page is (a box over no
// front cell keeps its place). Each distinct barcode is encoded once.
std::expected<void, VdpBridgeError> expand_plan_into(const plan::Plan& plan, const core::VdpConfig& settings,
                                                     const Dataset& dataset, const core::ImpositionKind& kind,
                                                     std::optional<core::Duplex> duplex, const ExpansionSink& sink);

// The same expansion with the same checks, each output sheet handed out with what its
// cells take, unmerged, for merge_sheet to merge: on other threads, as they are written.
std::expected<void, VdpBridgeError> plan_records_into(const plan::Plan& plan, const core::VdpConfig& settings,
                                                      const Dataset& dataset, const core::ImpositionKind& kind,
                                                      std::optional<core::Duplex> duplex, const RecordSink& sink);

// The merged cells of one output sheet. Pure: the sheets of one expansion may be merged on
// several threads at once, sharing `barcodes` (optional), which then encodes each distinct
// barcode once for all of them. A failed merge is Vdp.
std::expected<MergedSheet, VdpBridgeError> merge_sheet(const SheetRecords& records, const core::VdpConfig& settings,
                                                       const Dataset& dataset, BarcodeWork work = BarcodeWork::Encode,
                                                       BarcodeCache* barcodes = nullptr);

// The whole expansion in memory.
std::expected<ExpandedPlan, VdpBridgeError> expand_plan(const plan::Plan& plan, const core::VdpConfig& settings,
                                                        const Dataset& dataset, const core::ImpositionKind& kind,
                                                        std::optional<core::Duplex> duplex);

// The merged cell of a record for one placed cell: none for a hidden cell or when no
// field and no barcode applies; a failed merge is Vdp.
std::expected<std::optional<MergedCell>, VdpBridgeError> resolve_record_fields(
    const core::VdpConfig& settings, const Record& record, std::uint64_t record_index,
    const CounterTexts& counter_texts, core::Side side, std::uint32_t cell_index, bool hidden,
    BarcodeWork work = BarcodeWork::Encode, BarcodeCache* barcodes = nullptr);

}  // namespace folv::vdp
