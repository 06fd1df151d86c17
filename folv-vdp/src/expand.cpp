/*
 * Repeats the base sheets of a plan until every data record has its place, then merges the
 * record's fields into the cells. plan_records_into checks the settings and picks one of two
 * layouts, which hand each sheet copy to a sink together with a list of which record and counter
 * texts every visible cell takes. expand_plan_into puts merge_sheet behind that sink, and
 * expand_plan gathers the results in memory. Counters run through the records in order, so a run
 * that starts late first steps them past the records it leaves out.
 */
#include "folv/vdp/expand.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "back_fields.hpp"
#include "counter.hpp"
#include "folv/core/log.hpp"
#include "folv/plan/plan_limits.hpp"
#include "folv/vdp/placeholder.hpp"

namespace folv::vdp {
namespace {

using Unexpected = std::unexpected<VdpBridgeError>;

spdlog::logger& expand_log() {
  static const auto log = core::logger("folv_vdp_bridge::expand");
  return *log;
}

VdpBridgeError other(std::string text) { return VdpBridgeError::Other{std::move(text)}; }

// The output of `sheets` sheets holding `cells` placed cells in all, within the plan
// bounds.
std::expected<void, VdpBridgeError> check_size(std::uint64_t sheets, std::uint64_t cells) {
  if (sheets > plan::max_sheets) {
    return Unexpected(
        other(fmt::format("the data merge needs {} sheets; at most {} can be written", sheets, plan::max_sheets)));
  }
  if (cells > plan::max_placed_cells) {
    return Unexpected(other(
        fmt::format("the data merge needs {} placed cells; at most {} can be written", cells, plan::max_placed_cells)));
  }
  return {};
}

// a × b, or none beyond 64 bits.
std::optional<std::uint64_t> times(std::uint64_t a, std::uint64_t b) {
  // Dividing tests for overflow without causing it; a zero `a` is let through first, as it cannot
  // be a divisor.
  if (a != 0 && b > UINT64_MAX / a) return std::nullopt;
  return a * b;
}

// A product beyond 64 bits is passed on as the largest 64-bit number, so it is refused as too
// large instead of wrapping round to a small count.
std::expected<void, VdpBridgeError> check_product(std::uint64_t copies, std::uint64_t sheets_per_copy,
                                                  std::uint64_t cells_per_copy) {
  auto sheets = times(copies, sheets_per_copy);
  auto cells = times(copies, cells_per_copy);
  return check_size(sheets.value_or(UINT64_MAX), cells.value_or(UINT64_MAX));
}

// Lists the visible cell at `position` of its side as taking the sheet's latest counter
// texts' record.
void take(SheetRecords& records, std::uint64_t r, core::Side side, const plan::PlacedCell& cell,
          std::size_t position) {
  // Hidden cells take no record, but they still count in `position`, which indexes the whole side
  // of the base sheet.
  if (cell.hidden) return;
  records.cells.push_back(CellRecord{.record_index = r,
                                     .cell_index = cell.cell_index,
                                     .side = side,
                                     .counter_texts = records.counter_texts.size() - 1,
                                     .position = position});
}

// What places the back fields of `base`'s copies: none unless its back is turned.
std::shared_ptr<const SheetTurn> sheet_turn(const plan::Plan& plan, const plan::PlannedSheet& base,
                                            std::optional<core::Duplex> duplex) {
  // merge_sheet takes a null turn as a sign to leave the back fields where they are.
  if (!duplex || base.back.empty()) return nullptr;
  return std::make_shared<const SheetTurn>(
      SheetTurn{.front = base.front, .back = base.back, .sheet = plan.sheet_size_pt, .edge = *duplex});
}

// Every counter's next text, by name (a later counter of the same name wins); every
// state advances once.
CounterTexts counter_texts_for_record(std::span<CounterState> states) {
  CounterTexts texts;
  // next_counter_text runs for each state even when names repeat, so a counter whose text is
  // replaced still moves on.
  for (CounterState& state : states) texts.insert_or_assign(state.name, next_counter_text(state));
  return texts;
}

// What merging `records` records does to the counters, without the merge.
void pass_over(std::span<CounterState> states, std::uint64_t records) {
  // Steps one by one, because a blacklist makes the value after several records no plain multiple
  // of the step: from 1 by 1 with 3 blacklisted, two records lead to 4.
  for (std::uint64_t r = 0; r < records; ++r) {
    for (CounterState& state : states) advance_counter(state);
  }
}

// Gives each record a full copy of all base sheets, with the sheets of one record next to each
// other. Three records on two base sheets make six sheets.
std::expected<void, VdpBridgeError> per_record(const plan::Plan& plan, const core::VdpConfig& settings,
                                               const Dataset& dataset, std::optional<core::Duplex> duplex,
                                               const RecordSink& sink) {
  const std::uint64_t n = dataset.records.size();
  const auto w = static_cast<std::uint32_t>(plan.sheets.size());
  std::uint64_t cells_per_copy = 0;
  // Hidden cells count towards the limit as well, since every copy carries them.
  for (const plan::PlannedSheet& s : plan.sheets) cells_per_copy += s.front.size() + s.back.size();
  // Comes before sink.start, where a sink may reserve room for the whole count, and before the
  // products below, which it keeps from overflowing.
  if (auto size = check_product(n, w, cells_per_copy); !size) return size;
  auto states = new_counter_states(settings.counters);
  if (!states) return Unexpected(VdpBridgeError::Vdp{states.error()});

  std::vector<std::shared_ptr<const SheetTurn>> turns;
  turns.reserve(w);
  // One entry per base sheet, in plan order; the copies of a sheet share its turn through the
  // pointer.
  for (const plan::PlannedSheet& base : plan.sheets) turns.push_back(sheet_turn(plan, base, duplex));

  expand_log().info("VDP per-record expansion: {} records × {} base sheets = {} output sheets", n, w, n * w);
  // The sink is told the size of the full expansion, even if first_record makes it receive fewer
  // sheets.
  if (sink.start) sink.start(n * w);
  // A first record beyond the data is cut to n, and the loop then delivers nothing.
  const std::uint64_t first = std::min(sink.first_record, n);
  pass_over(*states, first);
  for (std::uint64_t r = first; r < n; ++r) {
    // Drawn once per record and outside the sheet loop, so all sheets of a record show the same
    // counter texts.
    const CounterTexts texts = counter_texts_for_record(*states);
    for (std::size_t s = 0; s < plan.sheets.size(); ++s) {
      const plan::PlannedSheet& base = plan.sheets[s];
      plan::PlannedSheet copy = base;
      // Bounded by the sheet limit above, so the 32-bit index cannot wrap.
      copy.index = base.index + static_cast<std::uint32_t>(w * r);
      SheetRecords records{.sheet_index = copy.index, .cells = {}, .counter_texts = {texts}, .turn = turns[s]};
      for (std::size_t i = 0; i < base.front.size(); ++i) take(records, r, core::Side::Front, base.front[i], i);
      for (std::size_t i = 0; i < base.back.size(); ++i) take(records, r, core::Side::Back, base.back[i], i);
      // A sink that returns false ends the expansion early, and that is not an error here; a sink
      // that stops on a failure has to keep the failure itself.
      if (!sink.sheet(std::move(copy), std::move(records))) return {};
    }
  }
  return {};
}

// The layout a step-and-repeat plan must have, and fields that each name their cell.
std::expected<void, VdpBridgeError> check_step_repeat(const plan::Plan& plan, const core::VdpConfig& settings) {
  if (plan.sheets.size() != 1) {
    return Unexpected(
        other(fmt::format("step-and-repeat expects exactly one base sheet, the plan has {}", plan.sheets.size())));
  }
  const plan::PlannedSheet& base = plan.sheets.front();
  if (base.front.empty()) return Unexpected(other("step-and-repeat base sheet has no cells"));
  // Step-and-repeat hands out records along the front cells and finds back cells by their
  // cell_index, so a back cell without a partner would never get a record.
  for (const plan::PlacedCell& back : base.back) {
    const bool backed = std::ranges::any_of(
        base.front, [&](const plan::PlacedCell& front) { return front.cell_index == back.cell_index; });
    if (!backed) {
      return Unexpected(other(fmt::format("back cell {} has no front cell with the same cell_index", back.cell_index)));
    }
  }
  // The number of visible front cells becomes a divisor in step_repeat and must not be zero.
  if (std::ranges::none_of(base.front, [](const plan::PlacedCell& c) { return !c.hidden; })) {
    return Unexpected(other("step-and-repeat base sheet has no visible cells"));
  }
  // Boxes are fixed on the sheet: a field of every cell would print every record of a
  // sheet over the others.
  for (const core::FieldBinding& binding : settings.fields) {
    const auto* overlay = std::get_if<core::field_binding::Overlay>(&binding);
    if (overlay && !overlay->cell_index) {
      return Unexpected(other(fmt::format(
          "field '{}' has no cell_index; in a step-and-repeat merge every field must name its cell", overlay->name)));
    }
  }
  for (const core::BarcodeField& barcode : settings.barcodes) {
    if (!barcode.cell_index) {
      return Unexpected(other(
          fmt::format("barcode '{}' has no cell_index; in a step-and-repeat merge every barcode must name its cell",
                      barcode.name)));
    }
  }
  return {};
}

// Fills the visible front cells of one base sheet with consecutive records, adding copies of the
// sheet until the records run out. A back cell shows the record of the front cell with the same
// cell_index.
std::expected<void, VdpBridgeError> step_repeat(const plan::Plan& plan, const core::VdpConfig& settings,
                                                const Dataset& dataset, std::optional<core::Duplex> duplex,
                                                const RecordSink& sink) {
  // Must come first: the code below takes the only sheet with front() and divides by its visible
  // cells.
  if (auto checked = check_step_repeat(plan, settings); !checked) return checked;
  const plan::PlannedSheet& base = plan.sheets.front();
  const std::uint64_t n = dataset.records.size();
  const std::uint64_t k = static_cast<std::uint64_t>(
      std::ranges::count_if(base.front, [](const plan::PlacedCell& c) { return !c.hidden; }));
  // Rounds up, so a partly filled last sheet counts: 10 records on 4 cells give 13 / 4 = 3 sheets.
  const std::uint64_t sheets = (n + k - 1) / k;
  if (auto size = check_product(sheets, 1, base.front.size() + base.back.size()); !size) return size;
  auto states = new_counter_states(settings.counters);
  if (!states) return Unexpected(VdpBridgeError::Vdp{states.error()});
  const std::shared_ptr<const SheetTurn> turn = sheet_turn(plan, base, duplex);

  expand_log().info("VDP step-and-repeat expansion: {} records, {} cells per sheet, {} sheets", n, k, sheets);
  if (sink.start) sink.start(sheets);
  // Every sheet before the one holding the first record wanted is full.
  const std::uint64_t first_sheet = sink.first_record < n ? sink.first_record / k : sheets;
  // Delivery starts at a sheet boundary, so it can include records before the one asked for. With
  // 10 records, 4 cells and first_record 6, it starts at sheet 1 (from zero) and record 4. Past
  // the end, 3 * 4 = 12 is cut to 10.
  std::uint64_t w = std::min(first_sheet * k, n);  // the next record
  // The counters go to the first record of that sheet, not to first_record, as the whole sheet is
  // merged again.
  pass_over(*states, w);
  for (std::uint64_t q = first_sheet; q < sheets; ++q) {
    plan::PlannedSheet copy = base;
    copy.index = static_cast<std::uint32_t>(q + 1);
    SheetRecords records{.sheet_index = copy.index, .cells = {}, .counter_texts = {}, .turn = turn};
    for (std::size_t i = 0; i < base.front.size(); ++i) {
      const plan::PlacedCell& front = base.front[i];
      // A cell hidden in the base sheet is passed over without using up a record.
      if (front.hidden) continue;
      const std::uint32_t cell = front.cell_index;
      // Only the last sheet can get here. Its remaining cells are hidden instead of removed, which
      // keeps the positions of the others valid: with 10 records on 4 cells, the third sheet shows
      // two and hides two.
      if (w >= n) {
        copy.front[i].hidden = true;
        // The back partners go too, while those already hidden stay hidden.
        for (plan::PlacedCell& back : copy.back) back.hidden = back.hidden || back.cell_index == cell;
        continue;
      }
      // Each cell holds another record here, so each gets its own entry; it must be added before
      // the calls to take, which refer to the latest one.
      records.counter_texts.push_back(counter_texts_for_record(*states));
      take(records, w, core::Side::Front, front, i);
      for (std::size_t b = 0; b < base.back.size(); ++b) {
        if (base.back[b].cell_index == cell) take(records, w, core::Side::Back, base.back[b], b);
      }
      // Advances only after front and back are listed, so both sides carry the same record.
      ++w;
    }
    if (!sink.sheet(std::move(copy), std::move(records))) return {};
  }
  return {};
}

}  // namespace

// Merges one record into one cell. No value means there is nothing to draw, either because the
// cell is hidden or because the merge gave no fields; both are normal results, not errors.
std::expected<std::optional<MergedCell>, VdpBridgeError> resolve_record_fields(
    const core::VdpConfig& settings, const Record& record, std::uint64_t record_index,
    const CounterTexts& counter_texts, core::Side side, std::uint32_t cell_index, bool hidden, BarcodeWork work,
    BarcodeCache* barcodes) {
  if (hidden) return std::nullopt;
  auto merged = merge_record(MergeContext{.settings = settings,
                                          .record = record,
                                          .counter_texts = counter_texts,
                                          .cell_index = cell_index,
                                          .barcode_work = work,
                                          .barcodes = barcodes});
  // Messages count records from one, while record_index counts from zero.
  if (!merged) return Unexpected(VdpBridgeError::Vdp{merged.error().within(fmt::format("record {}", record_index + 1))});
  if (merged->empty()) return std::nullopt;
  return MergedCell{.fields = std::move(*merged), .record_index = record_index, .cell_index = cell_index, .side = side};
}

// Resolves the cells listed for one sheet, keeping their order on each side. `dataset` must be the
// one the list was made from, as record_index is used on it without a check.
std::expected<MergedSheet, VdpBridgeError> merge_sheet(const SheetRecords& records, const core::VdpConfig& settings,
                                                       const Dataset& dataset, BarcodeWork work,
                                                       BarcodeCache* barcodes) {
  MergedSheet merged{.front = {}, .back = {}, .sheet_index = records.sheet_index};
  for (const CellRecord& cell : records.cells) {
    auto resolved = resolve_record_fields(settings, dataset.records[cell.record_index], cell.record_index,
                                          records.counter_texts[cell.counter_texts], cell.side, cell.cell_index, false,
                                          work, barcodes);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    if (!*resolved) continue;
    // The fields are moved to their turned position before the cell is stored, and `position`
    // tells which back cell of the base sheet they belong to.
    if (cell.side == core::Side::Back && records.turn) place_back_fields(*records.turn, cell.position, (*resolved)->fields);
    (cell.side == core::Side::Front ? merged.front : merged.back).push_back(std::move(**resolved));
  }
  return merged;
}

std::expected<void, VdpBridgeError> plan_records_into(const plan::Plan& plan, const core::VdpConfig& settings,
                                                      const Dataset& dataset, const core::ImpositionKind& kind,
                                                      std::optional<core::Duplex> duplex, const RecordSink& sink) {
  // Checked once for the whole expansion; the merge looks names up directly.
  if (auto pattern = compile_placeholder_regex(settings.placeholder_syntax); !pattern) {
    return Unexpected(VdpBridgeError::Vdp{pattern.error()});
  }
  // An empty dataset is refused outright, so neither layout ever has to deal with zero records.
  if (dataset.records.empty()) return Unexpected(VdpBridgeError::NoRecords{});
  // The imposition kind decides the layout: a new record for each cell, or one record for a whole
  // set of sheets.
  if (core::record_merge(kind) == core::RecordMerge::PerCell) return step_repeat(plan, settings, dataset, duplex, sink);
  return per_record(plan, settings, dataset, duplex, sink);
}

std::expected<void, VdpBridgeError> expand_plan_into(const plan::Plan& plan, const core::VdpConfig& settings,
                                                     const Dataset& dataset, const core::ImpositionKind& kind,
                                                     std::optional<core::Duplex> duplex, const ExpansionSink& sink) {
  // One cache serves all sheets of the expansion, so it has to outlive the sink that refers to it.
  BarcodeCache barcodes;
  std::optional<VdpBridgeError> failed;
  const RecordSink merging{.start = sink.start,
                           .sheet =
                               [&](plan::PlannedSheet&& sheet, SheetRecords&& records) {
                                 auto merged = merge_sheet(records, settings, dataset, sink.barcodes, &barcodes);
                                 if (!merged) {
                                   // The sheet callback can only answer with a bool, so the error
                                   // is kept outside it and false stops the expansion.
                                   failed = std::move(merged.error());
                                   return false;
                                 }
                                 return sink.sheet(std::move(sheet), std::move(*merged));
                               },
                           .first_record = sink.first_record,
                           .barcodes = sink.barcodes};
  auto planned = plan_records_into(plan, settings, dataset, kind, duplex, merging);
  // Looked at before `planned`, which reports success when a callback has stopped the run.
  if (failed) return Unexpected(std::move(*failed));
  return planned;
}

std::expected<ExpandedPlan, VdpBridgeError> expand_plan(const plan::Plan& plan, const core::VdpConfig& settings,
                                                        const Dataset& dataset, const core::ImpositionKind& kind,
                                                        std::optional<core::Duplex> duplex) {
  ExpandedPlan out;
  out.record_count = dataset.records.size();
  ExpansionSink sink{.start =
                         [&](std::uint64_t sheets) {
                           // Called only after the size check, so the room reserved stays within
                           // the plan bounds.
                           out.sheets.reserve(sheets);
                           out.merged.reserve(sheets);
                         },
                     .sheet =
                         [&](plan::PlannedSheet&& sheet, MergedSheet&& merged) {
                           // Both lists grow together, so a sheet and its merged fields share the
                           // same index.
                           out.sheets.push_back(std::move(sheet));
                           out.merged.push_back(std::move(merged));
                           return true;
                         }};
  if (auto expanded = expand_plan_into(plan, settings, dataset, kind, duplex, sink); !expanded) {
    return std::unexpected(expanded.error());
  }
  return out;
}

}  // namespace folv::vdp
