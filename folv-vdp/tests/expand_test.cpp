/*
 * Checks how a planned set of sheets is multiplied by the records of a dataset, giving output
 * sheets and the merged fields for their cells. Per-record mode repeats the whole plan for each
 * record, while step-and-repeat fills the visible cells of one base sheet with successive records.
 * The same work is reached in three ways: collected in one result, handed sheet by sheet to a
 * sink, or split into planning the records and merging each sheet apart. The tests hold these to
 * the same output, and also cover refusals, size limits, starting at a later record and the
 * sharing of encoded barcodes.
 */
#include "folv/vdp/expand.hpp"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log_capture.hpp"

namespace folv::vdp {
namespace {

using core::field_binding::Overlay;
using ::testing::ElementsAre;

plan::PlacedCell cell(std::uint32_t index, bool hidden = false) {
  plan::PlacedCell c;
  c.cell_index = index;
  c.hidden = hidden;
  return c;
}

plan::PlannedSheet sheet(std::uint32_t index, std::vector<plan::PlacedCell> front,
                         std::vector<plan::PlacedCell> back = {}) {
  plan::PlannedSheet s;
  s.index = index;
  s.front = std::move(front);
  s.back = std::move(back);
  return s;
}

// Record i holds the text "r" followed by i, counted from 0, so an expected text shows at once
// which record it came from.
Dataset records(std::size_t n) {
  Dataset d;
  d.columns = {{"v", ColumnType::Text}};
  for (std::size_t i = 0; i < n; ++i) d.records.emplace_back(Record({{"v", CellValue::text("r" + std::to_string(i))}}));
  return d;
}

// Without a cell index the field goes on every visible cell; step-and-repeat refuses such a field.
Overlay field(std::string name, std::optional<std::uint32_t> cell = std::nullopt) {
  Overlay o;
  o.name = std::move(name);
  o.cell_index = cell;
  return o;
}

// The counter "n" starts at 1 with step 1 and no padding, so the record with index k gets the text
// k + 1.
core::VdpConfig settings(std::vector<core::FieldBinding> fields) {
  core::VdpConfig s;
  s.fields = std::move(fields);
  s.counters = {core::Counter{"n", 1, 1, 0, "", "", {}, true}};
  return s;
}

// The two kinds select the two modes: kNUp repeats the plan per record, kStepRepeat spreads
// records over the cells of one sheet.
const core::ImpositionKind kNUp = core::imposition::NUp{};
const core::ImpositionKind kStepRepeat = core::imposition::StepRepeat{};

// "record/cell/side=text" of every merged text of a sheet, front then back.
std::vector<std::string> shown(const MergedSheet& merged) {
  std::vector<std::string> out;
  for (const auto* side : {&merged.front, &merged.back}) {
    for (const MergedCell& c : *side) {
      for (const MergedField& f : c.fields) {
        // get_if gives null for a barcode, which is listed by a fixed word; tests that care about
        // its contents compare the matrices themselves.
        const auto* text = std::get_if<merged_field::Text>(&f);
        out.push_back(fmt::format("{}/{}/{}={}", c.record_index, c.cell_index, c.side == core::Side::Front ? "F" : "B",
                                  text ? text->text : "(barcode)"));
      }
    }
  }
  return out;
}

// Success gives "ok", which matches none of the expected messages, so a refusal that fails to
// happen shows up as a mismatch.
std::string failure(const plan::Plan& plan, const core::VdpConfig& vdp, const Dataset& data,
                    const core::ImpositionKind& kind) {
  auto expanded = expand_plan(plan, vdp, data, kind, std::nullopt);
  return expanded ? "ok" : expanded.error().message();
}

TEST(Expand, PerRecordRepeatsThePlanRecordMajorWithBacksOfTheSameRecord) {
  plan::Plan plan;
  // Two plan sheets and three records give six output sheets, and output k belongs to record k /
  // 2. The second plan sheet has no back, so outputs 1, 3 and 5 have no back texts.
  plan.sheets = {sheet(1, {cell(0), cell(1, true)}, {cell(0)}), sheet(2, {cell(0)})};
  auto vdp = settings({field("v"), field("counter:n", 0)});
  auto expanded = expand_plan(plan, vdp, records(3), kNUp, std::nullopt);
  ASSERT_TRUE(expanded) << expanded.error().message();
  EXPECT_EQ(expanded->record_count, 3u);
  ASSERT_EQ(expanded->sheets.size(), 6u);
  ASSERT_EQ(expanded->merged.size(), 6u);
  for (std::uint32_t k = 0; k < 6; ++k) {
    // Output sheets are numbered from 1 across all records, not within each copy of the plan, and
    // the merged data carries the same number.
    EXPECT_EQ(expanded->sheets[k].index, k + 1);
    EXPECT_EQ(expanded->merged[k].sheet_index, k + 1);
  }
  EXPECT_THAT(shown(expanded->merged[0]), ElementsAre("0/0/F=r0", "0/0/F=1", "0/0/B=r0", "0/0/B=1"));
  EXPECT_THAT(shown(expanded->merged[1]), ElementsAre("0/0/F=r0", "0/0/F=1"));
  EXPECT_THAT(shown(expanded->merged[4]), ElementsAre("2/0/F=r2", "2/0/F=3", "2/0/B=r2", "2/0/B=3"));
  EXPECT_THAT(shown(expanded->merged[5]), ElementsAre("2/0/F=r2", "2/0/F=3"));
  // A cell hidden by the plan stays in its place and is still marked hidden; it only gets no
  // merged texts.
  EXPECT_TRUE(expanded->sheets[4].front[1].hidden);
}

TEST(Expand, StepRepeatFillsVisibleCellsAndHidesTheRestOfTheLastSheet) {
  plan::Plan plan;
  // Cell 1 is hidden by the plan: it takes no record.
  plan.sheets = {sheet(1, {cell(0), cell(1, true), cell(2), cell(3), cell(4)}, {cell(3), cell(4)})};
  // The counter is listed before "v" for cell 4, and the expected texts follow that order: "4"
  // comes before "r3".
  auto vdp = settings({field("v", 0), field("v", 2), field("v", 3), field("counter:n", 4), field("v", 4)});
  auto expanded = expand_plan(plan, vdp, records(6), kStepRepeat, std::nullopt);
  ASSERT_TRUE(expanded) << expanded.error().message();
  ASSERT_EQ(expanded->sheets.size(), 2u);
  EXPECT_THAT(shown(expanded->merged[0]), ElementsAre("0/0/F=r0", "1/2/F=r1", "2/3/F=r2", "3/4/F=4", "3/4/F=r3",
                                                      "2/3/B=r2", "3/4/B=4", "3/4/B=r3"));
  EXPECT_THAT(shown(expanded->merged[1]), ElementsAre("4/0/F=r4", "5/2/F=r5"));
  const plan::PlannedSheet& last = expanded->sheets[1];
  EXPECT_EQ(last.index, 2u);
  std::vector<bool> hidden;
  for (const auto& c : last.front) hidden.push_back(c.hidden);
  for (const auto& c : last.back) hidden.push_back(c.hidden);
  // The first five are the front cells and the last two the back. Records 4 and 5 take cells 0 and
  // 2, cell 1 is hidden by the plan, and cells 3 and 4 are left without a record, so they are
  // hidden on both sides.
  EXPECT_THAT(hidden, ElementsAre(false, true, false, true, true, true, true));
  // Hiding the leftover cells of the last sheet must not reach back into the sheets before it.
  EXPECT_FALSE(expanded->sheets[0].front[3].hidden);

  // Four records fill two sheets of two cells exactly, so the last sheet has nothing to hide and
  // no empty third sheet follows.
  plan.sheets = {sheet(1, {cell(0), cell(1)})};
  auto exact = expand_plan(plan, settings({field("v", 1)}), records(4), kStepRepeat, std::nullopt);
  ASSERT_EQ(exact->sheets.size(), 2u);
  EXPECT_FALSE(exact->sheets[1].front[1].hidden);
}

// Every handed sheet's index and merged texts, the expansion started at `first`.
std::vector<std::string> handed_from(const plan::Plan& plan, const core::VdpConfig& vdp, std::size_t records_in,
                                     const core::ImpositionKind& kind, std::uint64_t first) {
  std::vector<std::string> out;
  std::uint64_t started = 0;
  // The sink gets the number of sheets once the expansion starts, then each sheet with its merged
  // data, which it owns after the call. Returning true asks for the next sheet.
  const ExpansionSink sink{.start = [&](std::uint64_t sheets) { started = sheets; },
                           .sheet =
                               [&](plan::PlannedSheet&& s, MergedSheet&& merged) {
                                 std::string line = fmt::format("{}:", s.index);
                                 for (const auto& c : s.front) line += c.hidden ? "h" : "v";
                                 for (const std::string& text : shown(merged)) line += " " + text;
                                 out.push_back(line);
                                 return true;
                               },
                           .first_record = first};
  EXPECT_TRUE(expand_plan_into(plan, vdp, records(records_in), kind, std::nullopt, sink));
  // The total goes in as the last line, so comparing two lists also compares the announced counts.
  out.push_back(fmt::format("of {}", started));
  return out;
}

TEST(Expand, AFirstRecordPassesOverTheEarlierSheetsAsTheWholeExpansionMakesThem) {
  plan::Plan per_record;
  per_record.sheets = {sheet(1, {cell(0)}), sheet(2, {cell(0)})};
  plan::Plan step_repeat;
  // Two visible cells and five records make three sheets. Records 2 and 3 share the second sheet,
  // so starting at either passes over one sheet; the start is rounded down to the sheet that holds
  // the record.
  step_repeat.sheets = {sheet(1, {cell(0), cell(1, true), cell(2)})};
  // The counter is what makes passing over sheets delicate: it has to move on for the records left
  // out, so that record 2 still gets "3".
  const auto counted = settings({field("v", 0), field("counter:n", 0), field("v", 2)});
  const struct {
    const plan::Plan& plan;
    const core::ImpositionKind& kind;
    std::uint64_t first;
    std::size_t skipped;  // leading sheets of the whole expansion not handed out
  } cases[] = {
      {per_record, kNUp, 0, 0},         {per_record, kNUp, 2, 4},         {per_record, kNUp, 4, 8},
      {per_record, kNUp, 7, 10},        {step_repeat, kStepRepeat, 2, 1}, {step_repeat, kStepRepeat, 3, 1},
      {step_repeat, kStepRepeat, 4, 2}, {step_repeat, kStepRepeat, 9, 3},
  };
  for (const auto& c : cases) {
    std::vector<std::string> whole = handed_from(c.plan, counted, 5, c.kind, 0);
    // Only leading sheets are removed and the closing "of" line stays, so a late start must still
    // announce the sheet count of the whole expansion.
    whole.erase(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.skipped));
    EXPECT_EQ(handed_from(c.plan, counted, 5, c.kind, c.first), whole) << c.first;
  }
}

TEST(Expand, Refusals) {
  plan::Plan one;
  one.sheets = {sheet(1, {cell(0), cell(1)}, {cell(5)})};
  plan::Plan two;
  two.sheets = {sheet(1, {cell(0)}), sheet(2, {cell(0)})};
  plan::Plan empty;
  empty.sheets = {sheet(1, {})};
  plan::Plan all_hidden;
  all_hidden.sheets = {sheet(1, {cell(0, true)})};
  plan::Plan ok;
  ok.sheets = {sheet(1, {cell(0)})};
  auto bad_regex = settings({});
  // A lone "(" is no valid regular expression. The case using it has no records either, which
  // fixes the order of the checks: the placeholder syntax is reported before the empty data
  // source.
  bad_regex.placeholder_syntax = core::placeholder_syntax::Custom{"<", ">", "("};
  core::VdpConfig barcode = settings({});
  barcode.barcodes = {core::BarcodeField{.name = "code", .data_source_field = "v", .cell_index = std::nullopt}};

  const struct {
    const plan::Plan& plan;
    core::VdpConfig vdp;
    std::size_t records;
    const core::ImpositionKind& kind;
    std::string_view message;
  } cases[] = {
      {ok, settings({}), 0, kNUp, "the data source has no records"},
      {ok, settings({}), 0, kStepRepeat, "the data source has no records"},
      {ok, bad_regex, 0, kNUp, "VDP error: regex error: "},
      {two, settings({}), 2, kStepRepeat, "step-and-repeat expects exactly one base sheet, the plan has 2"},
      {empty, settings({}), 2, kStepRepeat, "step-and-repeat base sheet has no cells"},
      {one, settings({}), 2, kStepRepeat, "back cell 5 has no front cell with the same cell_index"},
      {all_hidden, settings({}), 2, kStepRepeat, "step-and-repeat base sheet has no visible cells"},
      {ok, settings({field("v", 0), field("v")}), 2, kStepRepeat,
       "field 'v' has no cell_index; in a step-and-repeat merge every field must name its cell"},
      {ok, barcode, 2, kStepRepeat,
       "barcode 'code' has no cell_index; in a step-and-repeat merge every barcode must name its cell"},
  };
  for (const auto& c : cases) {
    // Only the beginning is compared, because the regex error goes on with wording from the regex
    // library.
    EXPECT_THAT(failure(c.plan, c.vdp, records(c.records), c.kind), ::testing::StartsWith(std::string(c.message)))
        << c.message;
  }
  // The sheet without cells that step-and-repeat refuses is fine in per-record mode, where it is
  // simply repeated.
  EXPECT_TRUE(expand_plan(empty, settings({}), records(1), kNUp, std::nullopt)->sheets.size() == 1);
}

TEST(Expand, OversizedResultsAreRefusedBeforeAnySheetIsMade) {
  plan::Plan many;
  // 1001 sheets times 1000 records make 1001000, past the limit on sheets. The sheets hold no
  // cells, so the limit on cells cannot be the one that is hit.
  many.sheets.resize(1001);
  plan::Plan wide;
  // One sheet times 1000 records stays within the sheet limit, but 4001 cells on each make
  // 4001000.
  wide.sheets = {sheet(1, std::vector<plan::PlacedCell>(4001, cell(0)))};
  bool started = false;
  ExpansionSink sink{.start = [&](std::uint64_t) { started = true; },
                     .sheet = [](plan::PlannedSheet&&, MergedSheet&&) { return true; }};
  auto sheets = expand_plan_into(many, settings({}), records(1000), kNUp, std::nullopt, sink);
  ASSERT_FALSE(sheets);
  EXPECT_EQ(sheets.error().message(), "the data merge needs 1001000 sheets; at most 1000000 can be written");
  auto cells = expand_plan_into(wide, settings({}), records(1000), kNUp, std::nullopt, sink);
  ASSERT_FALSE(cells);
  EXPECT_EQ(cells.error().message(), "the data merge needs 4001000 placed cells; at most 4000000 can be written");
  // Neither refusal may come after start has been called, since by then a caller could have begun
  // writing output.
  EXPECT_FALSE(started);
}

// The failure names the record (counted from 1), the field and its value, which the
// user needs to mend the data; the log gets none of them.
TEST(Expand, AFailingMergeFailsTheWholeExpansionNamingRecordFieldAndValue) {
  core::testing::LogCapture log({"folv_vdp::merge", "folv_vdp::barcode"});
  plan::Plan plan;
  plan.sheets = {sheet(1, {cell(0)})};
  core::VdpConfig vdp = settings({field("v")});
  vdp.barcodes = {core::BarcodeField{.name = "code",
                                     .symbology = core::BarcodeSymbology::Ean13,
                                     .data_source_field = "ean",
                                     .cell_index = std::nullopt,
                                     .rect_pt = {0, 0, 100, 40}}};
  Dataset data = records(3);
  for (Record& record : data.records) record = Record({{"ean", CellValue::text("4006381333931")}});
  // The check digit of 400638133393 is 1: the digits in odd places add up to 20, those in even
  // places to 23, and 20 + 3 * 23 = 89 is one short of 90. Ending in 2, this last value is
  // refused, and it is reported as record 3.
  data.records.back() = Record({{"ean", CellValue::text("4006381333932")}});
  auto expanded = expand_plan(plan, vdp, data, kNUp, std::nullopt);
  ASSERT_FALSE(expanded);
  EXPECT_EQ(expanded.error().message(),
            "VDP error: barcode error: record 3: field \"ean\" value \"4006381333932\": zint encode error: EAN-13 "
            "data has a wrong check digit");
  // The searched text is the twelve digits that the valid and the invalid value share, so a logged
  // line with either one fails the test.
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("400638133393"), std::string::npos) << line;
}

// As with fields, leaving out the cell index puts the barcode on every visible cell.
core::BarcodeField qr_of(std::string column, std::optional<std::uint32_t> cell = std::nullopt) {
  return core::BarcodeField{.name = "code",
                            .symbology = core::BarcodeSymbology::Qr,
                            .data_source_field = std::move(column),
                            .cell_index = cell,
                            .rect_pt = {0, 0, 60, 60}};
}

const BarcodeMatrix* cells_of(const MergedCell& cell) {
  // Expects the barcode to be the last field of the cell, behind its texts; std::get throws if a
  // text is there. The pointer returned is not owned and is good only while the merged sheet
  // lives.
  return std::get<merged_field::Barcode>(cell.fields.back()).cells.get();
}

TEST(Expand, EachDistinctBarcodeIsEncodedOnce) {
  plan::Plan plan;
  plan.sheets = {sheet(1, {cell(0), cell(1), cell(2)}, {cell(0)})};
  core::VdpConfig vdp = settings({});
  vdp.barcodes = {qr_of("v")};
  auto expanded = expand_plan(plan, vdp, records(2), kNUp, std::nullopt);
  ASSERT_TRUE(expanded) << expanded.error().message();
  for (const MergedSheet& merged : expanded->merged) {
    ASSERT_EQ(merged.front.size(), 3u);
    // Pointers are compared, not contents: three front cells and one back cell with the text "r0"
    // must share a single matrix, which equal copies would not prove.
    for (const MergedCell& c : merged.front) EXPECT_EQ(cells_of(c), cells_of(merged.front[0]));
    EXPECT_EQ(cells_of(merged.back[0]), cells_of(merged.front[0]));
  }
  // The two sheets carry different records, "r0" and "r1", so they must not share a matrix.
  EXPECT_NE(cells_of(expanded->merged[0].front[0]), cells_of(expanded->merged[1].front[0]));

  // Checking only: the same sheets, without a matrix.
  ExpansionSink checking{.start = {},
                         .sheet =
                             [](plan::PlannedSheet&&, MergedSheet&& merged) {
                               // With BarcodeWork::Check the barcode field is still present in the
                               // merged cell, but its matrix pointer is null, so consumers of such
                               // a run must not dereference it.
                               EXPECT_EQ(cells_of(merged.front[0]), nullptr);
                               return true;
                             },
                         .barcodes = BarcodeWork::Check};
  EXPECT_TRUE(expand_plan_into(plan, vdp, records(2), kNUp, std::nullopt, checking));
}

// The sheets' records handed out in order and merged on several threads sharing one
// cache give what the expansion gives, in both modes.
TEST(Expand, SheetsMergedOnSeveralThreadsMatchTheExpansion) {
  plan::Plan plan;
  // The back lists its cells in the opposite order to the front, so matching by position instead
  // of by cell index would give wrong records.
  plan.sheets = {sheet(1, {cell(0), cell(1, true), cell(2)}, {cell(2), cell(0)})};
  core::VdpConfig vdp = settings({field("v", 0), field("counter:n", 2), field("v", 2)});
  // Each visible cell gets one barcode, which cells_of relies on when the matrices are compared
  // below.
  vdp.barcodes = {qr_of("v", 0), qr_of("counter:n", 2)};
  // An odd number of records leaves the last of the twelve step-and-repeat sheets with one cell
  // unused, so the hiding is compared too. Per-record mode makes 23 sheets.
  const Dataset data = records(23);
  for (const core::ImpositionKind& kind : {kNUp, kStepRepeat}) {
    auto expanded = expand_plan(plan, vdp, data, kind, std::nullopt);
    ASSERT_TRUE(expanded) << expanded.error().message();

    std::vector<plan::PlannedSheet> sheets;
    std::vector<SheetRecords> taken;
    // This sink receives the records of a sheet instead of merged data, so the merging can be done
    // later and elsewhere.
    const RecordSink sink{.start = {}, .sheet = [&](plan::PlannedSheet&& s, SheetRecords&& r) {
                            sheets.push_back(std::move(s));
                            taken.push_back(std::move(r));
                            return true;
                          }};
    ASSERT_TRUE(plan_records_into(plan, vdp, data, kind, std::nullopt, sink));
    ASSERT_EQ(taken.size(), expanded->merged.size());
    for (std::size_t i = 0; i < sheets.size(); ++i) {
      EXPECT_EQ(sheets[i].index, expanded->sheets[i].index);
      for (std::size_t c = 0; c < sheets[i].front.size(); ++c) {
        EXPECT_EQ(sheets[i].front[c].hidden, expanded->sheets[i].front[c].hidden);
      }
    }

    // One cache serves all threads of a mode. It is declared before them and they are joined
    // within the same pass of the loop, so it outlives their use of it.
    BarcodeCache cache;
    // The results are sized in advance and each thread writes only its own elements, so no lock is
    // needed and nothing is moved while threads run. Every slot begins as an error, so a sheet
    // that no thread merged fails the check below.
    std::vector<std::expected<MergedSheet, VdpBridgeError>> merged(
        taken.size(), std::unexpected(VdpBridgeError(VdpBridgeError::NoRecords{})));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 4; ++t) {
      // The thread number is captured by value because the loop changes t while threads are
      // starting; the rest is shared by reference.
      threads.emplace_back([&, t] {
        // Thread t takes every fourth sheet, so thread 1 merges 1, 5, 9 and so on. Sheets are
        // therefore finished in no fixed order, and the counter texts must not depend on that
        // order.
        for (std::size_t i = t; i < taken.size(); i += 4) {
          merged[i] = merge_sheet(taken[i], vdp, data, BarcodeWork::Encode, &cache);
        }
      });
    }
    // All threads must be done before the results are read, as the join is what makes their writes
    // visible here.
    for (std::thread& thread : threads) thread.join();
    for (std::size_t i = 0; i < taken.size(); ++i) {
      ASSERT_TRUE(merged[i]) << merged[i].error().message();
      EXPECT_EQ(merged[i]->sheet_index, expanded->merged[i].sheet_index);
      EXPECT_EQ(shown(*merged[i]), shown(expanded->merged[i]));
      ASSERT_EQ(merged[i]->front.size(), expanded->merged[i].front.size());
      for (std::size_t c = 0; c < merged[i]->front.size(); ++c) {
        // The expansion and the threads encoded their barcodes separately, so here the matrices
        // are compared by content and not by address.
        EXPECT_EQ(*cells_of(merged[i]->front[c]), *cells_of(expanded->merged[i].front[c]));
      }
    }
  }
}

}  // namespace
}  // namespace folv::vdp
